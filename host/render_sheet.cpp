#include "host/render_sheet.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "host/output_folder.h"
#include "host/printable.h"
#include "host/render_manifest.h"
#include "host/render_walk.h"

namespace {

// Control bytes and broken UTF-8 as the host prints them anywhere, then HTML's own.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : PrintableText(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Thousands apart by narrow spaces that never break a number across lines.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += "&#8239;";
    out += digits[i];
  }
  return out;
}

const char* const Style =
    "body { background: #202020; color: #e0e0e0; font-family: sans-serif; margin: 1em; }\n"
    "main { display: grid; grid-template-columns: repeat(auto-fill, minmax(330px, 1fr)); "
    "gap: 1em; }\n"
    "figure { margin: 0; padding: 5px; background: #303030; }\n"
    "figure img { width: 320px; height: 240px; display: block; image-rendering: auto; }\n"
    "figure.refused { outline: 2px solid #a08000; } figure.failed { outline: 2px solid #c00000; "
    "}\n"
    "figcaption { font-size: 0.85em; margin-top: 4px; overflow-wrap: anywhere; }\n"
    ".name { font-weight: bold; } .note { color: #ffd060; } .folder { color: #a0a0a0; }\n"
    "nav { margin: 1em 0; } .refused { color: #e0c040; } .failed { color: #ff6060; }\n"
    "a { color: #80c0ff; }\n";

std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<style>\n" + Style + "</style>\n</head>\n<body>\n";
}

std::string PageName(size_t number) { return "sheet-" + std::to_string(number) + ".html"; }

std::string Counts(const size_t counts[3]) {
  return Grouped(counts[0]) + " rendered, " + Grouped(counts[1]) + " refused, " +
         Grouped(counts[2]) + " failed";
}

// The folder a caption names: the picture's subfolders, under the FOLDER given when several
// were.
std::string CaptionFolder(const RenderResult& r, bool folders) {
  const size_t slash = r.Relative.rfind('/');
  std::string folder = slash == std::string::npos ? "" : r.Relative.substr(0, slash);
  if (folders && !r.Folder.empty())
    folder =
        folder.empty() ? r.Folder : (r.Folder.ends_with('/') ? r.Folder : r.Folder + "/") + folder;
  return folder;
}

std::string FigureHtml(const RenderResult& r, bool folders) {
  const std::string view = EscapeHtml(r.Output + "-4x3.png");
  const std::string exact = EscapeHtml(r.Output + ".png");
  std::string html = std::string("<figure class=\"") + RenderStatusWord(r.Status) + "\">\n";
  if (r.Lines > 0)
    html += "<a href=\"" + view + "\"><img src=\"" + view + "\" alt=\"" + EscapeHtml(r.HostName) +
            "\" loading=\"lazy\" decoding=\"async\"></a>\n";
  html += "<figcaption><span class=\"name\">" + EscapeHtml(r.HostName) + "</span>";
  const std::string folder = CaptionFolder(r, folders);
  if (!folder.empty()) html += " <span class=\"folder\">in " + EscapeHtml(folder) + "</span>";
  html += "<br>";
  if (r.Status == RenderStatus::Rendered || r.Width > 0 || r.Height > 0)
    html += std::to_string(r.Width) + " x " + std::to_string(r.Height) + ", ";
  if (r.Colors > 0)
    html += std::to_string(r.Colors) + " colours (" + std::to_string(r.ShownColors) +
            " on the display), ";
  html += Grouped(r.FileBytes) + " bytes<br>" + RenderStatusWord(r.Status);
  if (!r.Message.empty()) html += ": " + EscapeHtml(r.Message);
  if (r.Lines > 0)
    html += " &middot; <a href=\"" + exact + "\">exact display</a> (640 x " +
            std::to_string(r.Lines) + ")";
  for (const std::string& note : r.Notes)
    html += "<br><span class=\"note\">" + EscapeHtml(note) + "</span>";
  return html + "</figcaption>\n</figure>\n";
}

std::string Navigation(size_t number, size_t pages) {
  std::string nav = "<nav><a href=\"index.html\">Contents</a>";
  if (number > 1) nav += " &middot; <a href=\"" + PageName(number - 1) + "\">previous page</a>";
  if (number < pages) nav += " &middot; <a href=\"" + PageName(number + 1) + "\">next page</a>";
  return nav + "</nav>\n";
}

// A picture of the manifests: where its line is, and what the contents page says of it.
// Where a picture's line is, in 16 bytes, its output name kept in one arena of names: what
// the sheet holds of a picture while the pages are made.
struct SheetEntry {
  uint64_t Offset : 48;
  uint64_t File : 16;
  uint32_t Key;     // its output name's start in the arena, ended by a 0
  uint32_t Length;  // of the line
};

bool ReadAt(int fd, uint64_t offset, uint32_t length, std::string& line) {
  line.resize(length);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, line.data() + got, length - got, off_t(offset + got));
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

}  // namespace

const char* RenderStatusWord(RenderStatus status) {
  switch (status) {
    case RenderStatus::Rendered: return "rendered";
    case RenderStatus::Refused: return "refused";
    case RenderStatus::Failed: return "failed";
  }
  return "";
}

std::string SheetPageHtml(const std::vector<RenderResult>& results, size_t number, size_t pages,
                          bool folders) {
  size_t counts[3] = {};
  for (const RenderResult& r : results) ++counts[int(r.Status)];
  std::string html = Head("PICTORA contact sheet, page " + std::to_string(number) + " of " +
                          std::to_string(pages));
  html += "<h1>PICTORA contact sheet</h1>\n" + Navigation(number, pages) + "<p>Page " +
          std::to_string(number) + " of " + std::to_string(pages) + ": " + Grouped(results.size()) +
          " pictures, " + Counts(counts) +
          ". Each picture shown as the 4:3 screen; the link beside it is the exact "
          "display.</p>\n<main>\n";
  for (const RenderResult& r : results) html += FigureHtml(r, folders);
  return html + "</main>\n" + Navigation(number, pages) + "</body>\n</html>\n";
}

std::string ContactSheetHtml(const std::vector<RenderResult>& results) {
  return SheetPageHtml(results, 1, 1, false);
}

std::vector<std::string> ManifestsIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (IsManifestName(e->d_name)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteContactSheet(int folder, const std::string& dir,
                       const std::vector<std::string>& manifests, size_t* pictures,
                       std::string* error) {
  // Where each picture's line is, and no more: the lines are read again a page at a time.
  std::vector<SheetEntry> entries;
  std::string names;
  std::set<std::string> folders;
  for (size_t f = 0; f < manifests.size(); ++f) {
    const std::string path = dir + "/" + manifests[f];
    const bool read = ReadManifestLines(path, [&](const std::string& line, uint64_t offset) {
      RenderResult r;
      if (!ParseManifestLine(line, r) || line.size() > UINT32_MAX || names.size() > UINT32_MAX)
        return;
      if (folders.size() < 2) folders.insert(r.Folder);
      entries.push_back({offset, f, uint32_t(names.size()), uint32_t(line.size())});
      names.append(r.Output).push_back('\0');
    });
    if (!read) {
      if (error) *error = "cannot read " + path;
      return false;
    }
  }
  names.shrink_to_fit();
  const auto name = [&](const SheetEntry& e) { return std::string_view(names.data() + e.Key); };
  // One entry an output name, its last line winning (a picture rendered again on --resume):
  // among equal names the one read last, as each entry's place in the arena says.
  std::sort(entries.begin(), entries.end(), [&](const SheetEntry& a, const SheetEntry& b) {
    const std::string_view x = name(a), y = name(b);
    if (x != y) return RenderOutputBefore(x, y);
    return a.Key < b.Key;
  });
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && name(entries[i + 1]) == name(entries[i])) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
  entries.shrink_to_fit();
  const size_t pages = (entries.size() + SheetPageSize - 1) / SheetPageSize;
  const bool manyFolders = folders.size() > 1;

  std::vector<int> fds;
  for (const std::string& name : manifests)
    fds.push_back(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
  const auto closeAll = [&] {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  };
  size_t counts[3] = {};
  std::string contents;
  for (size_t page = 1; page <= pages; ++page) {
    const size_t first = (page - 1) * SheetPageSize;
    const size_t last = std::min(entries.size(), first + SheetPageSize);
    std::vector<RenderResult> results;
    size_t pageCounts[3] = {};
    for (size_t i = first; i < last; ++i) {
      std::string line;
      RenderResult r;
      if (!ReadAt(fds[entries[i].File], entries[i].Offset, entries[i].Length, line) ||
          !ParseManifestLine(line, r)) {
        closeAll();
        if (error) *error = "cannot read " + dir + "/" + manifests[entries[i].File] + " again";
        return false;
      }
      ++pageCounts[int(r.Status)];
      ++counts[int(r.Status)];
      results.push_back(std::move(r));
    }
    const std::string html = SheetPageHtml(results, page, pages, manyFolders);
    if (!WriteOutputFile(folder, PageName(page), html.data(), html.size(),
                         dir + "/" + PageName(page), error)) {
      closeAll();
      return false;
    }
    contents += "<li><a href=\"" + PageName(page) + "\">" + Grouped(first + 1) + "&ndash;" +
                Grouped(last) + "</a>: " + EscapeHtml(std::string(name(entries[first]))) +
                " &hellip; " + EscapeHtml(std::string(name(entries[last - 1])));
    if (pageCounts[1])
      contents += ", <span class=\"refused\">" + Grouped(pageCounts[1]) + " refused</span>";
    if (pageCounts[2])
      contents += ", <span class=\"failed\">" + Grouped(pageCounts[2]) + " failed</span>";
    contents += "</li>\n";
  }
  closeAll();

  // Pages of a larger sheet made here before.
  const int listing = dup(folder);
  DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!d && listing >= 0) close(listing);
  if (d) {
    rewinddir(d);  // the descriptor's place is shared with folder's
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (!name.starts_with("sheet-") || !name.ends_with(".html")) continue;
      const std::string number = name.substr(6, name.size() - 11);
      if (number.empty() || number.size() > 9 ||
          number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0')
        continue;
      if (std::stoul(number) > pages) stale.push_back(name);
    }
    closedir(d);
    for (const std::string& name : stale) unlinkat(folder, name.c_str(), 0);
  }

  std::string index = Head("PICTORA contact sheet");
  index += "<h1>PICTORA contact sheet</h1>\n<p>" + Grouped(entries.size()) +
           " pictures: " + Counts(counts) + ", on " + Grouped(pages) +
           (pages == 1 ? " page" : " pages") + " of " + std::to_string(SheetPageSize) +
           " at most.</p>\n<ol>\n" + contents + "</ol>\n</body>\n</html>\n";
  if (!WriteOutputFile(folder, "index.html", index.data(), index.size(), dir + "/index.html",
                       error))
    return false;
  if (pictures) *pictures = entries.size();
  return true;
}
