// DOS paths and names: the input builds a folder tree of random host names and links
// (some leading out of the drive, some in circles) and then gives DOS random paths to
// change to, open, resolve and search, while files come and go in the tree's folders.
// Nothing DOS opens may lie outside the drive's folder, and an open is what the walk from
// the root finds; every name DOS shows is a valid 8.3 name, unique in its folder; a host
// name keeps its DOS name for the whole run and no name is given to two host names; a
// folder read for the first time is named as it always was.
//
// Input: a list of operations, each an opcode byte and its operands; a text operand is a
// length byte and that many bytes. After the tree, opcodes from 0xF0 add (even) or remove
// (odd) a file in the folder a further byte picks; the rest are DOS's.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/harness.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace fs = std::filesystem;

namespace {

struct Input {
  const uint8_t* Data;
  size_t Size, Next = 0;
  bool Done() const { return Next >= Size; }
  uint8_t Byte() { return Next < Size ? Data[Next++] : 0; }
  std::string Text() {
    std::string text;
    for (uint8_t n = Byte(); n > 0 && Next < Size; --n) text += char(Data[Next++]);
    return text;
  }
};

// The scratch folder holds the drive and, beside it, the file no path may reach.
const fs::path& Base() {
  static const fs::path base = [] {
    const fs::path b = fuzz::ScratchFolder("dos");
    fuzz::WriteFile(b / "outside.gif", "outside", 7);
    return b;
  }();
  return base;
}
fs::path DriveFolder() { return Base() / "drive"; }

// A host name from input bytes: anything but '/' and NUL, never "." or "..".
std::string HostName(std::string text) {
  std::string name;
  for (char ch : text)
    if (ch != '/' && ch != '\0') name += ch;
  if (name.size() > 64) name.resize(64);
  if (name.empty() || name == "." || name == "..") name = "n" + name;
  return name;
}

std::string LinkTarget(Input& in) {
  const std::string drive = DriveFolder().string();
  switch (in.Byte() % 8) {
    case 0: return "../outside.gif";
    case 1: return (Base() / "outside.gif").string();
    case 2: return drive + "/" + in.Text();
    case 3: return ".";
    case 4: return "..";
    case 5: return "/";
    case 6: return "../" + in.Text();
    default: return in.Text();
  }
}

std::set<std::pair<dev_t, ino_t>>* Inside;
int CollectInside(const char*, const struct stat* st, int, FTW*) {
  Inside->insert({st->st_dev, st->st_ino});
  return 0;
}

// Every object below the drive's folder, links not followed.
std::set<std::pair<dev_t, ino_t>> ObjectsInside() {
  std::set<std::pair<dev_t, ino_t>> inside;
  Inside = &inside;
  ::nftw(DriveFolder().c_str(), CollectInside, 16, FTW_PHYS);
  Inside = nullptr;
  return inside;
}

void CheckInside(int fd, const char* what) {
  struct stat st {};
  FUZZ_CHECK(::fstat(fd, &st) == 0, what);
  FUZZ_CHECK(ObjectsInside().count({st.st_dev, st.st_ino}) == 1, what);
}

bool IsNameChar(char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  for (char allowed : std::string_view("!#$%&'()-@^_`{}~"))
    if (ch == allowed) return true;
  return false;
}

bool IsDosName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char ch : base + ext)
    if (!IsNameChar(ch)) return false;
  return true;
}

// Every name each folder has given so far, both ways: host name to DOS name and back.
struct GivenNames {
  std::map<std::string, std::string> ByHost, ByName;
};
std::map<FolderKey, GivenNames> Given;

// What the kept listings say now must agree with all they said before.
void CheckNamesKept() {
  for (const auto& [key, listing] : Dos.Listings) {
    GivenNames& given = Given[key];
    for (const FolderEntry& e : listing.Entries) {
      const auto [byHost, newHost] = given.ByHost.try_emplace(e.HostName, e.Name);
      FUZZ_CHECK(byHost->second == e.Name, "a host name keeps its DOS name");
      const auto [byName, newName] = given.ByName.try_emplace(e.Name, e.HostName);
      FUZZ_CHECK(byName->second == e.HostName, "a DOS name is given to one host name only");
    }
  }
}

struct stat Identity(int fd) {
  struct stat st {};
  FUZZ_CHECK(::fstat(fd, &st) == 0, "an open file can be looked at");
  return st;
}

std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) names.push_back(e.Name);
  return names;
}

// Every folder of the tree, listed as DOS sees it: valid, unique names, the same when
// listed again, and the same when read afresh.
void CheckFolders() {
  const DosDrive& drive = Dos.Drives.at('C');
  std::vector<std::string> folders = {""};
  for (size_t i = 0; i < folders.size() && i < 64; ++i) {
    HostFd fd = OpenBeneath(HostRoot{drive.Root.Get(), drive.HostRoot}, folders[i],
                            O_RDONLY | O_DIRECTORY, nullptr);
    if (!fd.Valid()) continue;
    const std::vector<FolderEntry> first = ListDosFolder(drive, folders[i], fd.Get());
    std::set<std::string> unique;
    for (const FolderEntry& e : first) {
      FUZZ_CHECK(IsDosName(e.Name), "a DOS name is a valid 8.3 name");
      std::string upper;
      for (char ch : e.Name) upper += (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
      FUZZ_CHECK(unique.insert(upper).second, "DOS names are unique in a folder");
      struct stat st {};
      if (e.Directory && ::fstatat(fd.Get(), e.HostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode))
        folders.push_back(folders[i].empty() ? e.HostName : folders[i] + "/" + e.HostName);
    }
    FUZZ_CHECK(Names(ListDosFolder(drive, folders[i], fd.Get())) == Names(first),
               "a kept listing gives the same names");
    // Read as if for the first time: named by the first listing's rule, the same again.
    Dos.Listings.clear();
    const std::vector<FolderEntry> fresh = ListDosFolder(drive, folders[i], fd.Get());
    std::vector<std::string> hostNames;
    for (const FolderEntry& e : fresh) hostNames.push_back(e.HostName);
    std::vector<std::string> named = MakeDosNames(hostNames);
    std::erase(named, std::string());
    FUZZ_CHECK(Names(fresh) == named, "a folder read for the first time is named as always");
    Dos.Listings.clear();
    FUZZ_CHECK(Names(ListDosFolder(drive, folders[i], fd.Get())) == Names(fresh),
               "a folder read afresh again gives the same names");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ec;
  fs::remove_all(DriveFolder(), ec);
  fs::create_directories(DriveFolder());
  std::vector<fs::path> folders = {DriveFolder()};
  Input in{data, size};
  // The tree first: up to the first opcode 255.
  while (!in.Done()) {
    const uint8_t op = in.Byte();
    if (op == 255) break;
    const fs::path& where = folders[in.Byte() % folders.size()];
    const fs::path path = where / HostName(in.Text());
    switch (op % 3) {
      case 0: fuzz::WriteFile(path, "GIF87a", 6); break;
      case 1:
        if (fs::create_directory(path, ec) && folders.size() < 32) folders.push_back(path);
        break;
      default: fs::create_symlink(LinkTarget(in), path, ec); break;
    }
  }
  fuzz::StartMachine({{'C', DriveFolder()}}, DriveFolder());
  Given.clear();
  // Then what DOS is asked.
  while (!in.Done()) {
    const uint8_t op = in.Byte();
    std::string text = in.Text();
    if (text.size() > 127) text.resize(127);
    if (op >= 0xF0) {
      const fs::path& where = folders[in.Byte() % folders.size()];
      if (op % 2 == 0) {
        fuzz::WriteFile(where / HostName(text), "GIF87a", 6);
      } else {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(where, ec))
          if (e.is_regular_file(ec) && !e.is_symlink(ec)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        if (!files.empty()) fs::remove(files[text.size() % files.size()], ec);
      }
      continue;
    }
    switch (op % 4) {
      case 0:
        SwitchDirectory(text);
        TakeIoCode();
        break;
      case 1: {
        RecordFile file{};
        file.Handle = -1;
        OpenRecordFile(file, text, 64);
        if (TakeIoCode() == 0) {
          CheckInside(file.Handle, "an opened file lies inside the drive");
          // The walk from the root, which reads every folder on the way that changed,
          // finds the very file the open gave.
          DosResolved walked{};
          FUZZ_CHECK(ResolveDosPath(text, walked) == 0 && !walked.Directory,
                     "the walk finds what the open opened");
          const struct stat a = Identity(file.Handle), b = Identity(walked.Handle.Get());
          FUZZ_CHECK(a.st_dev == b.st_dev && a.st_ino == b.st_ino,
                     "the walk finds what the open opened");
          CloseRecordFile(file);
          TakeIoCode();
        }
        break;
      }
      case 2: {
        DosResolved where{};
        if (ResolveDosPath(text, where) == 0)
          CheckInside(where.Handle.Get(), "a resolved path lies inside the drive");
        break;
      }
      default: {
        SearchRec rec{};
        for (StartDirSearch(text.c_str(), 63, rec); DirSearchCode() == 0; ContinueDirSearch(rec))
          FUZZ_CHECK(IsDosName(rec.Name), "a search gives valid 8.3 names");
        break;
      }
    }
    FUZZ_CHECK(ReadCurrentDir(0).size() <= 2 + DosMaxCurrentDir, "the current directory fits");
    CheckNamesKept();
  }
  CheckFolders();
  DosEndProcess();
  FUZZ_CHECK(Dos.OpenFiles.empty(), "no file is left open");
  return 0;
}
