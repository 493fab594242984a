/*
 * Builds the contact sheet as HTML strings and writes it from the manifests in two passes. The
 * first puts each line's place into an index by output name; the second walks that index in order,
 * reads the lines again and holds one page of results at a time. Full pages are written on the
 * way, then leftover pages are removed, and the contents page comes last. Counters are arrays
 * indexed by the numeric status, so the status values must stay 0, 1 and 2 for rendered, refused
 * and failed.
 */
#include "host/render_sheet.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "host/output_folder.h"
#include "host/printable.h"
#include "host/render_index.h"
#include "host/render_manifest.h"
#include "host/render_walk.h"

namespace {

// Control bytes and broken UTF-8 as the host prints them anywhere, then HTML's own.
std::string EscapeHtml(const std::string& text) {
  // One pass over the characters, so an ampersand added by one replacement is not escaped again.
  // The single quote is left as it is, so attributes filled from this must use double quotes.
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
  // A separator goes in where the digits still to come are a multiple of three: 1234567 gets one
  // before the 2 and one before the 5. The test on i keeps 123456 from starting with one. The
  // result is HTML and must not go through EscapeHtml.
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

// The title goes in unescaped, and the body is left open for the caller to close.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<style>\n" + Style + "</style>\n</head>\n<body>\n";
}

// WriteContactSheet recognises old pages by this form, a number with no leading zero; change both
// together.
std::string PageName(size_t number) { return "sheet-" + std::to_string(number) + ".html"; }

std::string Counts(const size_t counts[3]) {
  return Grouped(counts[0]) + " rendered, " + Grouped(counts[1]) + " refused, " +
         Grouped(counts[2]) + " failed";
}

// The folder a caption names: the picture's subfolders, under the FOLDER given when several
// were.
std::string CaptionFolder(const RenderResult& r, bool folders) {
  // For "a/b/c.gif" from the folder "pics" this gives "a/b", or "pics/a/b" when folders is set. An
  // empty result means the caption names no folder.
  const size_t slash = r.Relative.rfind('/');
  std::string folder = slash == std::string::npos ? "" : r.Relative.substr(0, slash);
  if (folders && !r.Folder.empty())
    folder =
        folder.empty() ? r.Folder : (r.Folder.ends_with('/') ? r.Folder : r.Folder + "/") + folder;
  return folder;
}

std::string FigureHtml(const RenderResult& r, bool folders) {
  // Both images are linked relative to the page, by the output name and the two suffixes that
  // NameSet::File in render_walk.cpp reserves.
  const std::string view = EscapeHtml(r.Output + "-4x3.png");
  const std::string exact = EscapeHtml(r.Output + ".png");
  std::string html = std::string("<figure class=\"") + RenderStatusWord(r.Status) + "\">\n";
  // Lines above zero is taken as the sign that images exist, here and for the exact display link;
  // without them a picture gets a caption alone.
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

}  // namespace

// These words are also the outcome in the manifest and class names in Style. StatusOf in
// render_manifest.cpp reads them back, so a word changed here alone makes ParseManifestLine reject
// the line.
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

// Puts all results on page 1 of 1, however many there are: SheetPageSize is applied by
// WriteContactSheet, not here.
std::string ContactSheetHtml(const std::vector<RenderResult>& results) {
  return SheetPageHtml(results, 1, 1, false);
}

// A directory that cannot be opened gives an empty list, the same as one without manifests. The
// sort replaces readdir's arbitrary order and goes by bytes, so shard 10 comes before shard 2.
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
                       std::string* error, const SheetIndexSizes& sizes) {
  if (manifests.size() > 0xFFFF) {
    if (error) *error = "too many manifests in " + dir;
    return false;
  }
  // Where each picture's line is, and no more: the lines are read again a page at a time.
  OutputIndex entries(sizes, "cannot keep the sheet's index in " + dir);
  if (!entries.Open(folder, error)) return false;
  std::set<std::string> folders;
  bool indexed = true;
  for (size_t f = 0; f < manifests.size() && indexed; ++f) {
    const std::string path = dir + "/" + manifests[f];
    const bool read = ReadManifestLines(path, [&](const std::string& line, uint64_t offset) {
      RenderResult r;
      if (!indexed || !ParseManifestLine(line, r) || line.size() > UINT32_MAX) return;
      // Captions need to know just whether there is more than one folder, so the set stops growing
      // at two. A file given alone has an empty folder, which counts as one of them.
      if (folders.size() < 2) folders.insert(r.Folder);
      indexed =
          entries.Add({std::move(r.Output), offset, uint32_t(f), uint32_t(line.size())}, error);
    });
    if (!read) {
      if (error) *error = "cannot read " + path;
      return false;
    }
  }
  if (!indexed || !entries.Finish(error)) return false;
  // One entry an output name, its last line winning (a picture rendered again on --resume):
  // counted first, for the pages' numbers.
  size_t count = 0;
  if (!entries.ForEach([&](const IndexEntry&) { return ++count, true; }, error)) return false;
  // Rounds up: 0 pictures make 0 pages, 500 make 1 and 501 make 2.
  const size_t pages = (count + SheetPageSize - 1) / SheetPageSize;
  const bool manyFolders = folders.size() > 1;

  // Kept in step with manifests, so that e.File selects the descriptor. A manifest missing from
  // the start leaves -1 here, but it was read as empty and has no entries that would use it.
  std::vector<int> fds;
  for (const std::string& name : manifests)
    fds.push_back(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
  const auto closeAll = [&] {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  };
  size_t counts[3] = {};
  std::string contents;
  std::vector<RenderResult> results;
  size_t page = 0, placed = 0;
  std::string firstName, lastName;
  // The page of the pictures read since the last, and its line in the contents.
  const auto writePage = [&]() {
    ++page;
    size_t pageCounts[3] = {};
    for (const RenderResult& r : results) ++pageCounts[int(r.Status)];
    const std::string html = SheetPageHtml(results, page, pages, manyFolders);
    if (!WriteOutputFile(folder, PageName(page), html.data(), html.size(),
                         dir + "/" + PageName(page), error))
      return false;
    // placed already includes this page: with 1200 pictures the third page holds 200, so its range
    // is 1200 - 200 + 1 = 1001 to 1200.
    contents += "<li><a href=\"" + PageName(page) + "\">" + Grouped(placed - results.size() + 1) +
                "&ndash;" + Grouped(placed) + "</a>: " + EscapeHtml(firstName) + " &hellip; " +
                EscapeHtml(lastName);
    if (pageCounts[1])
      contents += ", <span class=\"refused\">" + Grouped(pageCounts[1]) + " refused</span>";
    if (pageCounts[2])
      contents += ", <span class=\"failed\">" + Grouped(pageCounts[2]) + " failed</span>";
    contents += "</li>\n";
    results.clear();
    return true;
  };
  std::string line;
  const bool paged = entries.ForEach(
      [&](const IndexEntry& e) {
        RenderResult r;
        if (!ReadAt(fds[e.File], e.Offset, e.Length, line, 0) || !ParseManifestLine(line, r)) {
          if (error) *error = "cannot read " + dir + "/" + manifests[e.File] + " again";
          return false;
        }
        if (results.empty()) firstName = e.Name;
        lastName = e.Name;
        ++counts[int(r.Status)];
        ++placed;
        results.push_back(std::move(r));
        // A full page is written at once and results emptied, which bounds the memory used. A
        // failed write returns false and ends the walk.
        return results.size() < SheetPageSize || writePage();
      },
      error);
  // Writes the last, partly filled page. When the count is an exact multiple of the page size,
  // results is already empty and no page is added.
  const bool done = paged && (results.empty() || writePage());
  closeAll();
  if (!done) return false;

  // Pages of a larger sheet made here before.
  const int listing = dup(folder);
  // closedir closes the descriptor it was given, so a duplicate is used and folder stays open for
  // the caller. If this fails, the old pages stay and the sheet still succeeds.
  DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!d && listing >= 0) close(listing);
  if (d) {
    rewinddir(d);  // the descriptor's place is shared with folder's
    // Names are gathered first and removed after closedir, since changing a directory while
    // reading it may affect what readdir returns.
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (!name.starts_with("sheet-") || !name.ends_with(".html")) continue;
      const std::string number = name.substr(6, name.size() - 11);
      // At most 9 digits keeps stoul within range. With 3 pages, "sheet-4.html" is removed, while
      // "sheet-3.html" and "sheet-04.html" stay.
      if (number.empty() || number.size() > 9 ||
          number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0')
        continue;
      if (std::stoul(number) > pages) stale.push_back(name);
    }
    closedir(d);
    for (const std::string& name : stale) unlinkat(folder, name.c_str(), 0);
  }

  // Written after the pages, so that a page that could not be made is not linked from a new
  // contents page.
  std::string index = Head("PICTORA contact sheet");
  index += "<h1>PICTORA contact sheet</h1>\n<p>" + Grouped(count) + " pictures: " + Counts(counts) +
           ", on " + Grouped(pages) + (pages == 1 ? " page" : " pages") + " of " +
           std::to_string(SheetPageSize) + " at most.</p>\n<ol>\n" + contents +
           "</ol>\n</body>\n</html>\n";
  if (!WriteOutputFile(folder, "index.html", index.data(), index.size(), dir + "/index.html",
                       error))
    return false;
  if (pictures) *pictures = count;
  return true;
}
