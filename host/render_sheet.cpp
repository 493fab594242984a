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

// length bytes at offset of fd into line from at on.
bool ReadAt(int fd, uint64_t offset, uint32_t length, std::string& line, size_t at) {
  line.resize(at + length);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, line.data() + at + got, length - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// The sheet's index: each picture's output name and where its line is, in a scratch file
// (nameless, in the output folder, where the room for the outputs is), sorted there in runs
// of a few hundred kilobytes and merged, so that what the sheet holds in memory is the same
// for a hundred pictures as for a million.
//
// A record: 8 bytes of the line's offset (48 bits) and manifest (16 bits), 4 of the line's
// length, 4 of the name's, then the name. Runs are sorted by name, then by where the line
// was read (manifest, then offset): among equal names the last one read comes last.
struct IndexEntry {
  std::string Name;
  uint64_t Offset = 0;
  uint32_t File = 0;
  uint32_t Length = 0;
};

bool ReadBefore(const IndexEntry& a, const IndexEntry& b) {
  if (a.Name != b.Name) return RenderOutputBefore(a.Name, b.Name);
  return a.File != b.File ? a.File < b.File : a.Offset < b.Offset;
}

constexpr size_t RecordHead = 16;

void PutRecord(std::string& out, const IndexEntry& e) {
  const uint64_t place = e.Offset << 16 | e.File;
  const uint32_t sizes[2] = {e.Length, uint32_t(e.Name.size())};
  out.append(reinterpret_cast<const char*>(&place), 8);
  out.append(reinterpret_cast<const char*>(sizes), 8);
  out += e.Name;
}

// A record at the start of bytes (size of them): its whole size, or 0 when more is needed.
size_t GetRecord(const char* bytes, size_t size, IndexEntry& e) {
  if (size < RecordHead) return 0;
  uint64_t place = 0;
  uint32_t sizes[2];
  std::memcpy(&place, bytes, 8);
  std::memcpy(sizes, bytes + 8, 8);
  if (size - RecordHead < sizes[1]) return 0;
  e.Offset = place >> 16;
  e.File = uint32_t(place & 0xFFFF);
  e.Length = sizes[0];
  e.Name.assign(bytes + RecordHead, sizes[1]);
  return RecordHead + sizes[1];
}

class SheetIndex {
 public:
  SheetIndex(const SheetIndexSizes& sizes, const std::string& shown) : Sizes(sizes), Shown(shown) {}
  ~SheetIndex() {
    if (Fd >= 0) close(Fd);
  }
  SheetIndex(const SheetIndex&) = delete;
  SheetIndex& operator=(const SheetIndex&) = delete;

  // The scratch file in the output folder: nameless where the file system allows, else
  // made new under a name of this process's and unlinked at once.
  bool Open(int folder, std::string* error) {
    Fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    for (int n = 0; Fd < 0 && n < 100; ++n) {
      const std::string name = ".sheet-index." + std::to_string(getpid()) + "-" + std::to_string(n);
      Fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (Fd >= 0)
        unlinkat(folder, name.c_str(), 0);
      else if (errno != EEXIST)
        break;
    }
    if (Fd < 0) return Failed(error);
    // Room for a run from the start: it never grows, or moves, as the pictures come.
    Chunk.reserve(Sizes.RunBytes + 4096);
    Starts.reserve(Sizes.RunBytes / RecordHead + 1);
    return true;
  }

  bool Add(IndexEntry&& e, std::string* error) {
    Starts.push_back(uint32_t(Chunk.size()));
    PutRecord(Chunk, e);
    return Chunk.size() < Sizes.RunBytes || Spill(error);
  }

  // Every run written, and merged until few enough are left to merge at once.
  bool Finish(std::string* error) {
    if (!Spill(error)) return false;
    std::string().swap(Chunk);
    std::vector<uint32_t>().swap(Starts);
    while (Runs.size() > Sizes.FanIn) {
      const std::vector<Run> some(Runs.begin(), Runs.begin() + std::ptrdiff_t(Sizes.FanIn));
      Runs.erase(Runs.begin(), Runs.begin() + std::ptrdiff_t(Sizes.FanIn));
      const Run merged{End, End};
      Writer out{*this, {}};
      const bool ok = Merge(some, [&](const IndexEntry& e) { return out.Put(e); }) && out.Flush();
      if (!ok) return Failed(error);
      Runs.push_back({merged.Begin, End});
    }
    return true;
  }

  // Each output name once, in order, with the last line read of it. False when each says
  // so or the file cannot be read.
  template <typename Each>
  bool ForEach(Each&& each, std::string* error) {
    IndexEntry held;
    bool holding = false;
    bool stopped = false;
    const bool read = Merge(Runs, [&](const IndexEntry& e) {
      if (holding && held.Name != e.Name && !each(held)) {
        stopped = true;
        return false;
      }
      held = e;
      holding = true;
      return true;
    });
    if (stopped) return false;
    if (!read) return Failed(error);
    return !holding || each(held);
  }

 private:
  struct Run {
    uint64_t Begin, End;
  };

  // Records appended at the file's end, a buffer at a time.
  struct Writer {
    SheetIndex& Index;
    std::string Buffer;
    bool Put(const IndexEntry& e) {
      PutRecord(Buffer, e);
      return Buffer.size() < BufferBytes || Flush();
    }
    bool Flush() {
      const bool ok = WriteAt(Index.Fd, Buffer, Index.End);
      Index.End += Buffer.size();
      Buffer.clear();
      return ok;
    }
  };

  // The records of a run, a buffer at a time.
  struct Reader {
    int Fd;
    uint64_t At, End;
    std::string Buffer;
    size_t Used = 0;
    bool Ok = true;
    bool Next(IndexEntry& e) {
      for (;;) {
        const size_t got = GetRecord(Buffer.data() + Used, Buffer.size() - Used, e);
        if (got) {
          Used += got;
          return true;
        }
        if (At >= End) {
          Ok = Buffer.size() == Used;  // nothing cut off at the run's end
          return false;
        }
        Buffer.erase(0, Used);
        Used = 0;
        const size_t want = size_t(std::min<uint64_t>(End - At, BufferBytes));
        const size_t had = Buffer.size();
        Buffer.resize(had + want);
        if (!ReadAt(Fd, At, uint32_t(want), Buffer, had)) {
          Ok = false;
          return false;
        }
        At += want;
      }
    }
  };

  static constexpr size_t BufferBytes = 4 << 10;

  static bool WriteAt(int fd, const std::string& bytes, uint64_t offset) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  // The chunk in memory sorted into a run of its own.
  bool Spill(std::string* error) {
    if (Starts.empty()) return true;
    const auto place = [&](uint32_t at) {
      uint64_t p = 0;
      std::memcpy(&p, Chunk.data() + at, 8);
      return p;
    };
    const auto name = [&](uint32_t at) {
      uint32_t size = 0;
      std::memcpy(&size, Chunk.data() + at + 12, 4);
      return std::string_view(Chunk.data() + at + RecordHead, size);
    };
    std::sort(Starts.begin(), Starts.end(), [&](uint32_t a, uint32_t b) {
      const std::string_view x = name(a), y = name(b);
      if (x != y) return RenderOutputBefore(x, y);
      const uint64_t p = place(a), q = place(b);
      return (p & 0xFFFF) != (q & 0xFFFF) ? (p & 0xFFFF) < (q & 0xFFFF) : p >> 16 < q >> 16;
    });
    const uint64_t begin = End;
    Writer out{*this, {}};
    for (const uint32_t at : Starts) {
      out.Buffer.append(Chunk, at, RecordHead + name(at).size());
      if (out.Buffer.size() >= BufferBytes && !out.Flush()) return Failed(error);
    }
    if (!out.Flush()) return Failed(error);
    Runs.push_back({begin, End});
    Chunk.clear();
    Starts.clear();
    return true;
  }

  // The runs' records in order, into put, until it says no.
  template <typename Put>
  bool Merge(const std::vector<Run>& runs, Put&& put) {
    std::vector<Reader> readers;
    std::vector<IndexEntry> heads(runs.size());
    std::vector<bool> live(runs.size());
    for (const Run& run : runs) readers.push_back({Fd, run.Begin, run.End, {}});
    for (size_t i = 0; i < runs.size(); ++i) live[i] = readers[i].Next(heads[i]);
    for (;;) {
      size_t first = runs.size();
      for (size_t i = 0; i < runs.size(); ++i)
        if (live[i] && (first == runs.size() || ReadBefore(heads[i], heads[first]))) first = i;
      if (first == runs.size()) break;
      if (!put(heads[first])) return false;
      live[first] = readers[first].Next(heads[first]);
    }
    return std::all_of(readers.begin(), readers.end(), [](const Reader& r) { return r.Ok; });
  }

  bool Failed(std::string* error) {
    if (error) *error = "cannot keep the sheet's index in " + Shown + ": " + std::strerror(errno);
    return false;
  }

  const SheetIndexSizes Sizes;
  const std::string Shown;
  int Fd = -1;
  uint64_t End = 0;
  std::string Chunk;             // records not yet in a run
  std::vector<uint32_t> Starts;  // where each begins
  std::vector<Run> Runs;
};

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
                       std::string* error, const SheetIndexSizes& sizes) {
  if (manifests.size() > 0xFFFF) {
    if (error) *error = "too many manifests in " + dir;
    return false;
  }
  // Where each picture's line is, and no more: the lines are read again a page at a time.
  SheetIndex entries(sizes, dir);
  if (!entries.Open(folder, error)) return false;
  std::set<std::string> folders;
  bool indexed = true;
  for (size_t f = 0; f < manifests.size() && indexed; ++f) {
    const std::string path = dir + "/" + manifests[f];
    const bool read = ReadManifestLines(path, [&](const std::string& line, uint64_t offset) {
      RenderResult r;
      if (!indexed || !ParseManifestLine(line, r) || line.size() > UINT32_MAX) return;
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
  const size_t pages = (count + SheetPageSize - 1) / SheetPageSize;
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
        return results.size() < SheetPageSize || writePage();
      },
      error);
  const bool done = paged && (results.empty() || writePage());
  closeAll();
  if (!done) return false;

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
