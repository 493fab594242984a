// DOS's view of host names: 8.3 names, BASE~N.EXT aliases, wildcard matching, folder
// listings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"

namespace {

// The characters DOS allows in a name (after upper-casing).
bool IsNameChar(char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  for (char allowed : std::string_view("!#$%&'()-@^_`{}~"))
    if (ch == allowed) return true;
  return false;
}

std::string UpperText(const std::string& text) {
  std::string out = text;
  for (char& ch : out) ch = UpperLetter(ch);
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
    if (IsNameChar(UpperLetter(ch))) out += UpperLetter(ch);
  return out;
}

constexpr unsigned MaxAliasDigits = 6;  // "~999999" leaves one character of the base

// The lowest free alias of its sequence. For each sequence the numbers below its next one
// are known to be taken (names are only ever added), so no number is tried twice and a
// folder's aliases are made in linear time, yet each is the lowest free one, as a scan
// from 1 would find.
std::string MakeAlias(const std::string& host, std::unordered_set<std::string>& taken,
                      AliasNumbers& sequences) {
  const size_t dot = host.rfind('.');
  std::string base = KeptChars(host.substr(0, dot));
  if (base.empty()) base = "_";
  const std::string ext =
      dot == std::string::npos ? "" : KeptChars(host.substr(dot + 1)).substr(0, 3);
  unsigned first = 1;
  for (unsigned digits = 1; digits <= MaxAliasDigits; ++digits, first *= 10) {
    const std::string prefix = base.substr(0, 7 - digits);
    const std::string key = prefix + char('0' + digits) + "." + ext;
    unsigned& next = sequences.Next.try_emplace(key, first).first->second;
    for (; next < first * 10; ++next) {
      std::string alias = prefix + "~" + std::to_string(next);
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        ++next;
        return alias;
      }
    }
  }
  return "";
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
      slots[start + j++] = UpperLetter(part[i]);
    }
  };
  fill(text.substr(0, dot), 0, 8);
  if (dot != std::string::npos) fill(text.substr(dot + 1), 8, 3);
  return slots;
}

}  // namespace

void NameNewcomers(const std::vector<std::string>& hostNames, std::vector<std::string>& names,
                   std::unordered_set<std::string>& taken, AliasNumbers& aliases) {
  std::vector<bool> newcomer(hostNames.size(), false);
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (!names[i].empty()) continue;
    std::string upper = UpperText(hostNames[i]);
    if (IsShortName(upper) && taken.insert(upper).second)
      names[i] = std::move(upper);
    else
      newcomer[i] = true;
  }
  for (size_t i = 0; i < hostNames.size(); ++i)
    if (newcomer[i]) names[i] = MakeAlias(hostNames[i], taken, aliases);
}

std::vector<std::string> MakeDosNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  std::unordered_set<std::string> taken;
  taken.reserve(hostNames.size() * 2);
  AliasNumbers aliases;
  NameNewcomers(hostNames, names, taken, aliases);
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

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads a folder afresh: its regular files and folders, and the links that lead to one
// without leaving the drive; in host-name byte order, not named yet.
std::vector<FolderEntry> ReadFolder(const DosDrive& drive, const std::string& relative,
                                    int folderFd) {
  std::vector<FolderEntry> entries;
  // A descriptor of its own, so that reading moves no offset the caller shares.
  const int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return entries;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return entries;
  }
  const HostRoot root{drive.Root.Get(), drive.HostRoot};
  const std::string prefix = relative.empty() ? "" : relative + "/";
  while (const dirent* d = ::readdir(dir)) {
    const std::string host = d->d_name;
    if (host == "." || host == "..") continue;
    struct stat st {};
    if (::fstatat(folderFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode) && !StatBeneath(root, prefix + host, st, nullptr)) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    FolderEntry entry{};
    entry.HostName = host;
    entry.Directory = S_ISDIR(st.st_mode);
    entry.Hidden = host[0] == '.';
    entry.ReadOnly = (st.st_mode & S_IWUSR) == 0;
    entry.Size =
        entry.Directory ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
    entry.Device = st.st_dev;
    entry.Inode = st.st_ino;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.HostName < b.HostName; });
  return entries;
}

const FolderEntry* FindHostName(const std::vector<FolderEntry>& entries, const std::string& host) {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), host,
      [](const FolderEntry& e, const std::string& name) { return e.HostName < name; });
  return it != entries.end() && it->HostName == host ? &*it : nullptr;
}

// Names what was read: host names seen before keep their names (from the listing before,
// or from those that had left), new ones are named around every name given so far; the
// names of host names no longer there are kept aside.
void NameEntries(FolderListing& listing, std::vector<FolderEntry>& fresh) {
  std::vector<std::string> hostNames, names;
  hostNames.reserve(fresh.size());
  names.reserve(fresh.size());
  bool newcomers = false;
  for (const FolderEntry& e : fresh) {
    hostNames.push_back(e.HostName);
    std::string name;
    if (const FolderEntry* before = FindHostName(listing.Entries, e.HostName)) {
      name = before->Name;
    } else if (auto gone = listing.Gone.find(e.HostName); gone != listing.Gone.end()) {
      name = std::move(gone->second);
      listing.Gone.erase(gone);
    }
    newcomers = newcomers || name.empty();
    names.push_back(std::move(name));
  }
  for (const FolderEntry& e : listing.Entries)
    if (!e.Name.empty() && !FindHostName(fresh, e.HostName)) listing.Gone[e.HostName] = e.Name;
  if (newcomers) {
    std::unordered_set<std::string> taken;
    taken.reserve((names.size() + listing.Gone.size()) * 2);
    for (const std::string& name : names)
      if (!name.empty()) taken.insert(name);
    for (const auto& [host, name] : listing.Gone) taken.insert(name);
    NameNewcomers(hostNames, names, taken, listing.Aliases);
  }
  for (size_t i = 0; i < fresh.size(); ++i) fresh[i].Name = std::move(names[i]);
  std::erase_if(fresh, [](const FolderEntry& e) { return e.Name.empty(); });
  listing.Entries = std::move(fresh);
  listing.ByName.resize(listing.Entries.size());
  for (uint32_t i = 0; i < listing.ByName.size(); ++i) listing.ByName[i] = i;
  std::sort(listing.ByName.begin(), listing.ByName.end(), [&](uint32_t a, uint32_t b) {
    return listing.Entries[a].Name < listing.Entries[b].Name;
  });
}

}  // namespace

const FolderEntry* FindDosName(const FolderListing& listing, std::string_view name) {
  char buffer[12];  // no DOS name is longer
  if (name.size() > sizeof buffer) return nullptr;
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = UpperLetter(name[i]);
  const std::string_view upper(buffer, name.size());
  auto it = std::lower_bound(
      listing.ByName.begin(), listing.ByName.end(), upper,
      [&](uint32_t i, std::string_view want) { return listing.Entries[i].Name < want; });
  if (it == listing.ByName.end() || listing.Entries[*it].Name != upper) return nullptr;
  return &listing.Entries[*it];
}

const FolderListing& ReadDosFolder(const DosDrive& drive, const std::string& relative,
                                   int folderFd) {
  static const FolderListing none{};
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) return none;
  FolderListing& kept =
      Dos.Listings[FolderKey{drive.RootDevice, folder.st_dev, drive.RootInode, folder.st_ino}];
  if (kept.Settled && SameTime(kept.Modified, folder.st_mtim) &&
      SameTime(kept.Changed, folder.st_ctim) && kept.Size == folder.st_size)
    return kept;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  kept.Modified = folder.st_mtim;
  kept.Changed = folder.st_ctim;
  kept.Size = folder.st_size;
  const time_t last = std::max(folder.st_mtim.tv_sec, folder.st_ctim.tv_sec);
  kept.Settled = now.tv_sec - last >= Dos.ListingSettleSeconds;
  std::vector<FolderEntry> fresh = ReadFolder(drive, relative, folderFd);
  NameEntries(kept, fresh);
  ++Dos.FolderReads;
  return kept;
}
