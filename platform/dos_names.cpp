// DOS's view of host names: 8.3 names, BASE~N.EXT aliases, wildcard matching, folder
// listings.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace {

char Upper(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch; }

// The characters DOS allows in a name (after upper-casing).
bool IsNameChar(char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  for (char allowed : std::string_view("!#$%&'()-@^_`{}~"))
    if (ch == allowed) return true;
  return false;
}

std::string UpperText(const std::string& text) {
  std::string out = text;
  for (char& ch : out) ch = Upper(ch);
  return out;
}

// A base of 1 to 8 and an extension of 0 to 3 name characters. A trailing dot (empty
// extension after a dot) is not a name DOS could give back as spelled, so it is refused
// and gets an alias.
bool IsShortName(const std::string& upper) {
  const size_t dot = upper.find('.');
  const std::string base = upper.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  return std::all_of(base.begin(), base.end(), IsNameChar) &&
         std::all_of(ext.begin(), ext.end(), IsNameChar);
}

std::string KeptChars(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (IsNameChar(Upper(ch))) out += Upper(ch);
  return out;
}

std::string MakeAlias(const std::string& host, const std::set<std::string>& taken) {
  const size_t dot = host.rfind('.');
  std::string base = KeptChars(host.substr(0, dot));
  if (base.empty()) base = "_";
  const std::string ext =
      dot == std::string::npos ? "" : KeptChars(host.substr(dot + 1)).substr(0, 3);
  for (unsigned n = 1;; ++n) {
    const std::string tail = "~" + std::to_string(n);
    std::string alias = base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
    if (!ext.empty()) alias += "." + ext;
    if (!taken.count(alias)) return alias;
  }
}

// Splits an 8.3 name or pattern into the 11 character slots DOS compares, blanks padding.
// A '*' fills the rest of its part with '?'.
std::string Slots(const std::string& text) {
  std::string slots(11, ' ');
  const size_t dot = text.find('.');
  auto fill = [&](const std::string& part, size_t start, size_t width) {
    for (size_t i = 0, j = 0; i < part.size() && j < width; ++i) {
      if (part[i] == '*') {
        for (; j < width; ++j) slots[start + j] = '?';
        return;
      }
      slots[start + j++] = Upper(part[i]);
    }
  };
  fill(text.substr(0, dot), 0, 8);
  if (dot != std::string::npos) fill(text.substr(dot + 1), 8, 3);
  return slots;
}

}  // namespace

bool HostPathInside(const std::string& real, const std::string& root) {
  if (root == "/") return !real.empty() && real[0] == '/';
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          real[root.size()] == '/');
}

std::vector<std::string> MakeDosNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  std::set<std::string> taken;
  for (size_t i = 0; i < hostNames.size(); ++i) {
    const std::string upper = UpperText(hostNames[i]);
    if (IsShortName(upper) && taken.insert(upper).second) names[i] = upper;
  }
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (!names[i].empty()) continue;
    names[i] = MakeAlias(hostNames[i], taken);
    taken.insert(names[i]);
  }
  return names;
}

bool DosNameMatches(const std::string& pattern, const std::string& name) {
  // A name too long for its slots is no DOS name and matches nothing; a pattern is cut
  // to its slots, as DOS reads it.
  const size_t dot = name.find('.');
  if (name.substr(0, dot).size() > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3))
    return false;
  const std::string want = Slots(pattern), have = Slots(name);
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

std::vector<FolderEntry> ListDosFolder(const std::string& hostFolder,
                                       const std::string& driveRoot) {
  std::vector<FolderEntry> entries;
  DIR* dir = ::opendir(hostFolder.c_str());
  if (!dir) return entries;
  const std::string prefix = hostFolder == "/" ? "/" : hostFolder + "/";
  while (const dirent* d = ::readdir(dir)) {
    const std::string host = d->d_name;
    if (host == "." || host == "..") continue;
    const std::string full = prefix + host;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      if (!::realpath(full.c_str(), real) || !HostPathInside(real, driveRoot)) continue;
      if (::stat(real, &st) != 0) continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    FolderEntry entry{};
    entry.HostName = host;
    entry.Directory = S_ISDIR(st.st_mode);
    entry.Hidden = host[0] == '.';
    entry.ReadOnly = (st.st_mode & S_IWUSR) == 0;
    entry.Size =
        entry.Directory ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.HostName < b.HostName; });
  std::vector<std::string> hostNames;
  for (const FolderEntry& e : entries) hostNames.push_back(e.HostName);
  const std::vector<std::string> names = MakeDosNames(hostNames);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].Name = names[i];
  return entries;
}
