/*
 * Walks the files and folders given and hands out one item at a time, each with the output name
 * chosen for it. Levels is a stack: Next takes items from the top level, Descend pushes a level
 * for a subfolder, and a used-up level is popped, which closes its descriptors. A subfolder is
 * thus read when the walk reaches it and not before. NameSet picks output names that stay distinct
 * without regard to case, and sorted listings make its choices repeatable.
 */
#include "host/render_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// Deeper folders than this are not entered: each level entered holds a descriptor.
constexpr size_t MaxDepth = 128;

// The cast matters: tolower is undefined for most negative values a plain char can have.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsGifName(const std::string& name) {
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".gif";
}

std::string Safe(std::string name) {
  // Different names can come out the same, such as "a b" and "a_b"; NameSet tells them apart
  // afterwards. The underscore put before a leading dot turns ".." into "_..", so the name cannot
  // mean the parent folder.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  if (name.empty() || name[0] == '.') name.insert(0, "_");
  return name;
}

std::string BaseName(const std::string& path) {
  // "a/b/" gives "b", and "/" gives an empty name, which Safe turns into "_".
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The names taken among one folder's outputs, in lower case: safe on any file system.
struct NameSet {
  bool Top = false;
  std::set<std::string> Taken;

  bool FolderTaken(const std::string& lower) const {
    if (Taken.count(lower)) return true;
    // The top holds the sheet's pages and the manifests.
    return Top && (lower.ends_with(".html") || lower.ends_with(".jsonl"));
  }

  // Each picture takes two names, so both must be free. After "a.gif", the file "A.gif" becomes
  // "A-2", and "a-4x3.gif" becomes "a-4x3-2" because "a-4x3.png" is taken. The result depends on
  // the order of the calls.
  std::string File(const std::string& hostName) {
    std::string stem = hostName;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    stem = Safe(stem);
    std::string name = stem;
    for (int n = 2; Taken.count(Lower(name) + ".png") || Taken.count(Lower(name) + "-4x3.png") ||
                    (Top && Lower(name) == "index");
         ++n)
      name = stem + "-" + std::to_string(n);
    Taken.insert(Lower(name) + ".png");
    Taken.insert(Lower(name) + "-4x3.png");
    return name;
  }

  // At the top, "x.html" becomes "x.html-2", which no longer ends like a page of the sheet.
  std::string Folder(const std::string& hostName) {
    const std::string safe = Safe(hostName);
    std::string name = safe;
    for (int n = 2; FolderTaken(Lower(name)); ++n) name = safe + "-" + std::to_string(n);
    Taken.insert(Lower(name));
    return name;
  }
};

struct Entry {
  std::string Name;
  bool IsFolder;
};

// A folder's pictures and subfolders, sorted by name; links and everything else passed
// over. False when it cannot be read.
bool ListFolder(int fd, bool recurse, std::vector<Entry>& entries) {
  // The listing works on a copy because closedir closes it, while the caller keeps fd to open
  // subfolders from.
  const int copy = dup(fd);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  rewinddir(dir);  // the descriptor's place is shared with fd's
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems do not fill in the type, so it is asked for; a link then stays unknown and
    // is passed over.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR && recurse)
      entries.push_back({name, true});
    else if (type == DT_REG && IsGifName(name))
      entries.push_back({name, false});
  }
  closedir(dir);
  // readdir has no fixed order, and NameSet's numbers depend on order: without the sort a resumed
  // run could give a picture another name.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  return true;
}

}  // namespace

struct RenderWalk::Level {
  // For "sub/a.gif" in the folder "pics", Path is "pics/sub/a.gif", Input "sub/a.gif", Folder
  // "pics" and Output "sub/a". Dir is borrowed from the level's Fds and is valid as long as the
  // level lives.
  struct Item {
    std::string Name;
    bool IsFolder;
    int Dir;             // the folder it lies in, for a subfolder; -1: none
    std::string Path;    // to open
    std::string Input;   // relative to the FOLDER given
    std::string Folder;  // the FOLDER given
    std::string Output;  // its output name, the whole path under OUTDIR
  };
  std::vector<int> Fds;  // owned
  std::vector<Item> Items;
  size_t Next = 0;
  ~Level() {
    for (int fd : Fds) close(fd);
  }
};

// All inputs share one level and one set of names, so equal names from two folders are numbered
// apart. stat follows links, so a link to a folder is entered when given as input, unlike links
// inside a folder.
RenderWalk::RenderWalk(const std::vector<std::string>& inputs, bool recurse) : Recurse(recurse) {
  auto top = std::make_unique<Level>();
  NameSet names;
  names.Top = true;
  for (const std::string& input : inputs) {
    struct stat st {};
    if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const int fd = open(input.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      std::vector<Entry> entries;
      if (fd >= 0 && ListFolder(fd, recurse, entries)) {
        top->Fds.push_back(fd);
        const std::string prefix = input.ends_with('/') ? input : input + "/";
        for (const Entry& e : entries)
          top->Items.push_back({e.Name, e.IsFolder, fd, prefix + e.Name, e.Name, input,
                                e.IsFolder ? names.Folder(e.Name) : names.File(e.Name)});
        continue;
      }
      if (fd >= 0) close(fd);
      // A folder that cannot be read fails as itself.
    }
    top->Items.push_back(
        {BaseName(input), false, -1, input, input, "", names.File(BaseName(input))});
  }
  Levels.push_back(std::move(top));
}

RenderWalk::~RenderWalk() = default;

// On false, Levels is unchanged and the new descriptor is closed. On success the parent's
// references survive the push_back, since Levels holds pointers. Each folder gets its own NameSet,
// as names must differ just within it.
bool RenderWalk::Descend(Level& parent, size_t index) {
  const Level::Item& folder = parent.Items[index];
  if (Levels.size() > MaxDepth) return false;
  const int fd =
      openat(folder.Dir, folder.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::vector<Entry> entries;
  if (fd < 0 || !ListFolder(fd, Recurse, entries)) {
    if (fd >= 0) close(fd);
    return false;
  }
  auto level = std::make_unique<Level>();
  level->Fds.push_back(fd);
  NameSet names;
  for (const Entry& e : entries)
    level->Items.push_back(
        {e.Name, e.IsFolder, fd, folder.Path + "/" + e.Name, folder.Input + "/" + e.Name,
         folder.Folder,
         folder.Output + "/" + (e.IsFolder ? names.Folder(e.Name) : names.File(e.Name))});
  Levels.push_back(std::move(level));
  return true;
}

bool RenderWalk::Next(RenderItem& item) {
  while (!Levels.empty()) {
    Level& level = *Levels.back();
    if (level.Next >= level.Items.size()) {
      Levels.pop_back();
      continue;
    }
    // Advanced before descending, so the walk goes on after the folder once its level is popped.
    const size_t index = level.Next++;
    const Level::Item& e = level.Items[index];
    if (e.IsFolder) {
      if (!Descend(level, index)) {
        // A subfolder that cannot be entered fails as itself.
        item = {e.Path, e.Input, e.Folder, e.Output};
        return true;
      }
      continue;
    }
    item = {e.Path, e.Input, e.Folder, e.Output};
    return true;
  }
  return false;
}

std::vector<RenderItem> RenderItems(const std::vector<std::string>& inputs, bool recurse) {
  std::vector<RenderItem> items;
  RenderWalk walk(inputs, recurse);
  for (RenderItem item; walk.Next(item);) items.push_back(item);
  return items;
}

// Works from the names alone, without looking at the disk: "p/x.gif" and "q/x.gif" give "x" and
// "x-2".
std::vector<std::string> RenderOutputNames(const std::vector<std::string>& files) {
  NameSet names;
  names.Top = true;
  std::vector<std::string> out;
  for (const std::string& file : files) out.push_back(names.File(BaseName(file)));
  return out;
}

// Depends on the bytes of input and the count alone, so shards run apart agree on who takes a
// picture. The result runs from 1 to count: a remainder of 3 with count 4 gives shard 4. A count
// of zero or less gives 1.
int RenderShardOf(const std::string& input, int count) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : input) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return count > 0 ? int(hash % uint64_t(count)) + 1 : 1;
}

// "/" sorts before any other byte, which keeps a folder's outputs together: "a/z" comes before
// "a-2", though "-" is the smaller byte. The + 1 keeps the zero byte apart from "/".
bool RenderOutputBefore(std::string_view a, std::string_view b) {
  const auto key = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}
