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

// Aliases with the same prefix, the same number of digits and the same extension draw
// their numbers from one sequence: for each such sequence the numbers below Next are known
// to be taken (names are only ever added), so no number is tried twice and a folder's
// aliases are made in linear time, yet each is the lowest free one, as a scan from 1
// would find.
struct AliasSequences {
  std::unordered_map<std::string, unsigned> Next;
};

constexpr unsigned MaxAliasDigits = 6;  // "~999999" leaves one character of the base

std::string MakeAlias(const std::string& host, std::unordered_set<std::string>& taken,
                      AliasSequences& sequences) {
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

std::vector<std::string> MakeDosNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  std::unordered_set<std::string> taken;
  taken.reserve(hostNames.size() * 2);
  std::vector<bool> named(hostNames.size(), false);
  for (size_t i = 0; i < hostNames.size(); ++i) {
    std::string upper = UpperText(hostNames[i]);
    if (IsShortName(upper) && taken.insert(upper).second) {
      names[i] = std::move(upper);
      named[i] = true;
    }
  }
  AliasSequences sequences;
  for (size_t i = 0; i < hostNames.size(); ++i)
    if (!named[i]) names[i] = MakeAlias(hostNames[i], taken, sequences);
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
// without leaving the drive.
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
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.HostName < b.HostName; });
  std::vector<std::string> hostNames;
  hostNames.reserve(entries.size());
  for (const FolderEntry& e : entries) hostNames.push_back(e.HostName);
  const std::vector<std::string> names = MakeDosNames(hostNames);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].Name = names[i];
  std::erase_if(entries, [](const FolderEntry& e) { return e.Name.empty(); });
  return entries;
}

}  // namespace

const std::vector<FolderEntry>& ListDosFolder(const DosDrive& drive, const std::string& relative,
                                              int folderFd) {
  static const std::vector<FolderEntry> none;
  struct stat folder {
  }, root{};
  if (::fstat(folderFd, &folder) != 0 || ::fstat(drive.Root.Get(), &root) != 0) return none;
  const uint64_t use = ++Dos.ListingUses;
  auto same = [&](const FolderListing& l) {
    return l.Device == folder.st_dev && l.Inode == folder.st_ino && l.RootDevice == root.st_dev &&
           l.RootInode == root.st_ino;
  };
  auto kept = std::find_if(Dos.Listings.begin(), Dos.Listings.end(), same);
  if (kept != Dos.Listings.end() && kept->Settled && SameTime(kept->Modified, folder.st_mtim) &&
      SameTime(kept->Changed, folder.st_ctim) && kept->Size == folder.st_size) {
    kept->LastUse = use;
    return kept->Entries;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  FolderListing fresh{};
  fresh.RootDevice = root.st_dev;
  fresh.RootInode = root.st_ino;
  fresh.Device = folder.st_dev;
  fresh.Inode = folder.st_ino;
  fresh.Modified = folder.st_mtim;
  fresh.Changed = folder.st_ctim;
  fresh.Size = folder.st_size;
  const time_t last = std::max(folder.st_mtim.tv_sec, folder.st_ctim.tv_sec);
  fresh.Settled = now.tv_sec - last >= Dos.ListingSettleSeconds;
  fresh.LastUse = use;
  fresh.Entries = ReadFolder(drive, relative, folderFd);
  ++Dos.FolderReads;
  if (kept == Dos.Listings.end()) {
    if (Dos.Listings.size() < MaxKeptListings) {
      kept = Dos.Listings.insert(Dos.Listings.end(), FolderListing{});
    } else {
      kept = std::min_element(
          Dos.Listings.begin(), Dos.Listings.end(),
          [](const FolderListing& a, const FolderListing& b) { return a.LastUse < b.LastUse; });
    }
  }
  *kept = std::move(fresh);
  return kept->Entries;
}
