// DOS services: drives, current directories, paths, directory search, files, vectors,
// break check and key input.
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"

DosState Dos;

namespace {

constexpr uint8_t BreakVector = 0x23;
constexpr uint8_t CtrlC = 3;

bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool RealPath(const std::string& path, std::string& real) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return false;
  real = buffer;
  return true;
}

std::string JoinRel(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::vector<std::string> SplitDosPath(const std::string& text) { return SplitPath(text, "\\/"); }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperLetter(a[i]) != UpperLetter(b[i])) return false;
  return true;
}

// The entry of a folder a path component names: a DOS name or alias, else a host name
// exactly, else a host name ignoring case (the first in byte order).
const FolderEntry* FindEntry(const FolderListing& listing, const std::string& part) {
  if (const FolderEntry* e = FindDosName(listing, part)) return e;
  for (const FolderEntry& e : listing.Entries)
    if (e.HostName == part) return &e;
  for (const FolderEntry& e : listing.Entries)
    if (EqualIgnoringCase(e.HostName, part)) return &e;
  return nullptr;
}

// One step of a walk: a folder or file by DOS name, the host names that lead to it, and
// which host object it was when opened.
struct WalkStep {
  std::string Name;
  std::string HostRel;
  dev_t Device;
  ino_t Inode;
  uint64_t Size;
};

// Where a walk stands: the steps from the root down and the last of them (or the root)
// open.
struct WalkPlace {
  std::vector<WalkStep> Steps;
  HostFd Open;
  bool Directory = true;
  const std::string& HostRel() const {
    static const std::string root;
    return Steps.empty() ? root : Steps.back().HostRel;
  }
};

HostRoot RootOf(const DosDrive& drive) { return HostRoot{drive.Root.Get(), drive.HostRoot}; }

// Opens what the place's last step names, afresh from the root.
bool Reopen(const DosDrive& drive, WalkPlace& place) {
  const int kind = place.Directory ? O_DIRECTORY : O_NONBLOCK;
  place.Open = OpenBeneath(RootOf(drive), place.HostRel(), O_RDONLY | kind, nullptr);
  struct stat st {};
  if (!place.Open.Valid() || ::fstat(place.Open.Get(), &st) != 0) return false;
  if (place.Steps.empty()) return true;
  return st.st_dev == place.Steps.back().Device && st.st_ino == place.Steps.back().Inode;
}

// Whether a folder is already on the way from the root: following a link to it would
// walk in a circle.
bool OnTheWay(const DosDrive& drive, const WalkPlace& place, const struct stat& st) {
  if (drive.RootDevice == st.st_dev && drive.RootInode == st.st_ino) return true;
  for (const WalkStep& s : place.Steps)
    if (s.Device == st.st_dev && s.Inode == st.st_ino) return true;
  return false;
}

// Takes one step into the entry of the place's open folder. False when it cannot be
// opened as what the listing said, or leads in a circle; *denied when the host refused.
bool Enter(const DosDrive& drive, WalkPlace& place, const FolderEntry& entry,
           bool* denied = nullptr) {
  const std::string rel = JoinRel(place.HostRel(), entry.HostName);
  const int kind = entry.Directory ? O_DIRECTORY : O_NONBLOCK;  // a FIFO swapped in never blocks
  int why = 0;
  HostFd fd = OpenBeneath(RootOf(drive), rel, O_RDONLY | kind, &why);
  if (denied) *denied = !fd.Valid() && why == EACCES;
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return false;
  if (entry.Directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (entry.Directory && OnTheWay(drive, place, st)) return false;
  place.Steps.push_back(WalkStep{entry.Name, rel, st.st_dev, st.st_ino, uint64_t(st.st_size)});
  place.Open = std::move(fd);
  place.Directory = entry.Directory;
  return true;
}

// Walks parts from the place. 0, DosFileNotFound when only the last part is missing,
// DosAccessDenied when the host refuses to open it, DosPathNotFound otherwise.
uint16_t Walk(const DosDrive& drive, WalkPlace& place, const std::vector<std::string>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const uint16_t missing = last ? DosFileNotFound : DosPathNotFound;
    if (!place.Directory) return DosPathNotFound;  // a file used as a folder
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      if (place.Steps.empty()) continue;  // at the root ".." stays there
      place.Steps.pop_back();
      place.Directory = true;
      if (!Reopen(drive, place)) return missing;
      continue;
    }
    const FolderEntry* entry =
        FindEntry(ReadDosFolder(drive, place.HostRel(), place.Open.Get()), parts[i]);
    bool denied = false;
    if (!entry) return missing;
    if (!Enter(drive, place, *entry, &denied)) return last && denied ? DosAccessDenied : missing;
  }
  return 0;
}

std::string JoinDos(const std::vector<WalkStep>& steps) {
  std::string path;
  for (const WalkStep& s : steps) path += (path.empty() ? "" : "\\") + s.Name;
  return path;
}

// Splits a leading drive letter and colon off; the drive must be mapped.
uint16_t TakeDrive(const std::string& text, char& drive, std::string& rest) {
  drive = Dos.CurrentDrive;
  rest = text;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    drive = UpperLetter(text[0]);
    rest = text.substr(2);
  }
  // The current drive is unmapped only before a successful reset.
  return Dos.Drives.count(drive) ? 0 : DosInvalidDrive;
}

bool IoSkipped() { return Runtime.IoCode != 0; }

bool IsOpenHandle(int handle) {
  return std::find(Dos.OpenFiles.begin(), Dos.OpenFiles.end(), handle) != Dos.OpenFiles.end();
}

void CloseHandle(int handle) {
  Dos.OpenFiles.erase(std::remove(Dos.OpenFiles.begin(), Dos.OpenFiles.end(), handle),
                      Dos.OpenFiles.end());
  ::close(handle);
}

// DOS path of a real folder below a drive's root, in DOS names; false when a folder on
// the way cannot be read.
// *denied: the folder on the way the host refused to open, when that is why.
bool DosPathOf(const DosDrive& drive, const std::string& real, std::string& dosPath,
               std::string* denied) {
  dosPath.clear();
  if (real == drive.HostRoot) return true;
  const std::string below = real.substr(drive.HostRoot == "/" ? 1 : drive.HostRoot.size() + 1);
  WalkPlace place;
  if (!Reopen(drive, place)) return false;
  std::string walked = drive.HostRoot == "/" ? "" : drive.HostRoot;
  for (const std::string& host : SplitPath(below, "/")) {
    const std::vector<FolderEntry>& entries =
        ListDosFolder(drive, place.HostRel(), place.Open.Get());
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const FolderEntry& e) { return e.HostName == host; });
    walked += "/" + host;
    bool refused = false;
    if (it == entries.end() || !it->Directory || !Enter(drive, place, *it, &refused)) {
      if (refused && denied) *denied = walked;
      return false;
    }
  }
  dosPath = JoinDos(place.Steps);
  return true;
}

// The folder part of a path ends at the last separator, or after a drive's colon.
void SplitFolderPart(const std::string& text, std::string& folderPart, std::string& namePart) {
  size_t cut = text.find_last_of("\\/");
  if (cut == std::string::npos && text.size() >= 2 && text[1] == ':') cut = 1;
  folderPart = cut == std::string::npos ? "" : text.substr(0, cut + 1);
  namePart = cut == std::string::npos ? text : text.substr(cut + 1);
}

// The common open, answered from the kept listings: every folder on the way and the file
// named by the DOS names they hold (a name keeps its host name for the whole run, so a
// kept listing cannot give a wrong one), then the file opened in one host call beneath the
// root and taken only if it is the very file its listing saw. Invalid when the walk must
// decide: a name not kept, a link leading in a circle, a file changed or gone since.
HostFd OpenKept(const std::string& text, uint64_t& size) {
  char letter = Dos.CurrentDrive;
  std::string_view rest = text;
  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == ':') {
    letter = UpperLetter(rest[0]);
    rest.remove_prefix(2);
  }
  auto mapped = Dos.Drives.find(letter);
  if (mapped == Dos.Drives.end()) return HostFd();
  const DosDrive& drive = mapped->second;
  // The folders entered, from the root down; a DOS path has far fewer parts than this.
  constexpr size_t MaxDepth = 128;
  const FolderEntry* way[MaxDepth];
  size_t depth = 0;
  const FolderEntry* file = nullptr;
  bool stop = false;  // the walk must decide
  // One part of the path: a folder entered, or (last) the file.
  auto step = [&](std::string_view part, bool last) {
    if (part == ".") return;
    if (part == "..") {
      if (depth > 0) --depth;
      return;
    }
    const FolderKey key =
        depth == 0 ? FolderKey{drive.RootDevice, drive.RootDevice, drive.RootInode, drive.RootInode}
                   : FolderKey{drive.RootDevice, way[depth - 1]->Device, drive.RootInode,
                               way[depth - 1]->Inode};
    auto listing = Dos.Listings.find(key);
    const FolderEntry* entry =
        listing == Dos.Listings.end() ? nullptr : FindDosName(listing->second, part);
    if (!entry) {
      stop = true;
    } else if (!entry->Directory) {
      if (last) file = entry;
      stop = !last;
    } else {
      const bool circle = (entry->Device == drive.RootDevice && entry->Inode == drive.RootInode) ||
                          std::any_of(way, way + depth, [&](const FolderEntry* e) {
                            return e->Device == entry->Device && e->Inode == entry->Inode;
                          });
      if (circle || depth == MaxDepth)
        stop = true;
      else
        way[depth++] = entry;
    }
  };
  // The parts of a path between separators, each handed to step; last marks the path's
  // final part when this is the path's end.
  auto walk = [&](std::string_view path, bool ends) {
    size_t start = 0;
    while (!stop && start < path.size()) {
      size_t cut = path.find_first_of("\\/", start);
      if (cut == std::string_view::npos) cut = path.size();
      if (cut > start) {
        const bool last = ends && path.find_first_not_of("\\/", cut) == std::string_view::npos;
        step(path.substr(start, cut - start), last);
      }
      start = cut + 1;
    }
  };
  if (rest.empty() || !IsSeparator(rest[0])) walk(drive.CurrentDir, false);
  walk(rest, true);
  if (stop || !file) return HostFd();
  std::string hostRel;
  hostRel.reserve(128);
  for (size_t i = 0; i < depth; ++i) (hostRel += way[i]->HostName) += '/';
  hostRel += file->HostName;
  // Non-blocking: a FIFO swapped in since must not hang the open.
  HostFd fd = OpenBeneath(RootOf(drive), hostRel, O_RDONLY | O_NONBLOCK, nullptr);
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_dev != file->Device || st.st_ino != file->Inode)
    return HostFd();
  size = uint64_t(st.st_size);
  return fd;
}

}  // namespace

void DosEndProcess() {
  for (int handle : Dos.OpenFiles) ::close(handle);
  Dos.OpenFiles.clear();
  Dos.SearchMatches.clear();
  Dos.SearchNext = 0;
}

bool DosReset(const MachineSetup& setup, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  DosEndProcess();  // descriptors of an earlier run
  Dos = DosState{};
  Dos.HeapArena.resize(size_t(setup.MemoryKiB) * 1024);
  if (!Dos.HeapArena.empty()) Dos.FreeList.push_back(HeapBlock{0, uint32_t(Dos.HeapArena.size())});
  Dos.Vectors[BreakVector] = StartupBreakHandler;
  Dos.DirSearchCode = DosNoMoreFiles;
  Dos.ListingSettleSeconds = DefaultListingSettleSeconds;
  Dos.FileOpened = setup.FileOpened;

  std::vector<std::pair<char, std::string>> drives = setup.Drives;
  if (drives.empty()) drives.push_back({'C', "/"});
  for (const auto& [letter, folder] : drives) {
    const char drive = UpperLetter(letter);
    if (drive < 'A' || drive > 'Z')
      return fail(std::string("drive letter '") + letter + "' is not A to Z");
    std::string real;
    const int fd =
        RealPath(folder, real) ? ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd < 0)
      return fail(std::string("drive ") + drive + ": folder " + folder +
                  " is not a readable folder");
    struct stat st {};
    ::fstat(fd, &st);
    // A letter given twice: the later folder stands.
    Dos.Drives[drive] = DosDrive{real, "", HostFd(fd), st.st_dev, st.st_ino};
  }

  std::string working = setup.WorkingDirectory, real;
  if (working.empty()) {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return fail("the working directory cannot be read");
    working = buffer;
  }
  if (!RealPath(working, real)) {
    const int why = errno;
    return fail("working directory " + working + ": " +
                (why == ENOENT   ? std::string("not found")
                 : why == EACCES ? std::string("permission denied")
                                 : std::string(std::strerror(why))));
  }
  // The deepest root holding the working directory wins: it is the most specific drive
  // the user mapped. The map runs in letter order, so a tie goes to the lowest letter.
  char chosen = 0;
  for (const auto& [drive, d] : Dos.Drives)
    if (HostPathInside(real, d.HostRoot) &&
        (!chosen || d.HostRoot.size() > Dos.Drives[chosen].HostRoot.size()))
      chosen = drive;
  if (!chosen) return fail("working directory " + real + " lies outside every drive");
  DosDrive& drive = Dos.Drives[chosen];
  std::string denied;
  if (!DosPathOf(drive, real, drive.CurrentDir, &denied)) {
    if (denied == real) return fail("working directory " + real + ": permission denied");
    if (!denied.empty())
      return fail("working directory " + real + ": permission denied on " + denied);
    return fail("working directory " + real + " cannot be reached through drive " + chosen + ":");
  }
  // DOS could not hold it, nor give it back at the end: the user is told how to start.
  if (drive.CurrentDir.size() + 1 > DosMaxCurrentDir)
    return fail("working directory " + real + " is " + chosen + ":\\" + drive.CurrentDir +
                " to DOS, longer than the " + std::to_string(DosMaxCurrentDir) +
                " characters DOS keeps for a current directory; map a drive to a folder "
                "nearer to it (--drive L=FOLDER)");
  Dos.CurrentDrive = chosen;
  return true;
}

uint16_t ResolveDosPath(const std::string& text, DosResolved& out) {
  char drive;
  std::string rest;
  if (uint16_t code = TakeDrive(text, drive, rest)) return code;
  const DosDrive& d = Dos.Drives.at(drive);
  WalkPlace place;
  if (!Reopen(d, place)) return DosPathNotFound;
  if (rest.empty() || !IsSeparator(rest[0])) {
    // Relative: start from the drive's current directory, walked afresh.
    if (Walk(d, place, SplitDosPath(d.CurrentDir)) != 0 || !place.Directory) return DosPathNotFound;
  }
  if (uint16_t code = Walk(d, place, SplitDosPath(rest))) return code;
  out.Drive = drive;
  out.DosPath = JoinDos(place.Steps);
  out.HostRel = place.HostRel();
  out.Directory = place.Directory;
  out.Handle = std::move(place.Open);
  out.Size = place.Steps.empty() ? 0 : place.Steps.back().Size;
  return 0;
}

// A drive number past Z reads as the current drive.
std::string ReadCurrentDir(uint8_t drive) {
  const char letter = drive == 0 || drive > 26 ? Dos.CurrentDrive : char('A' + drive - 1);
  std::string text = std::string(1, letter) + ":\\";
  auto it = Dos.Drives.find(letter);
  if (it != Dos.Drives.end()) text += it->second.CurrentDir;  // 47h fails on a drive not mapped
  return text;
}

void SwitchDirectory(const std::string& text) {
  if (IoSkipped() || text.empty()) return;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    const char drive = UpperLetter(text[0]);
    if (!Dos.Drives.count(drive)) {
      SetIoCode(DosInvalidDrive);
      return;
    }
    Dos.CurrentDrive = drive;
    if (text.size() == 2) return;
  }
  DosResolved where{};
  // A path DOS could not hold as its current directory is not found, as on DOS.
  if (ResolveDosPath(text, where) != 0 || !where.Directory ||
      where.DosPath.size() + 1 > DosMaxCurrentDir) {
    SetIoCode(DosPathNotFound);
    return;
  }
  Dos.Drives[where.Drive].CurrentDir = where.DosPath;
}

std::vector<FolderEntry> DosFolderEntries(const std::string& dosFolder) {
  DosResolved folder{};
  if (ResolveDosPath(dosFolder, folder) != 0 || !folder.Directory) return {};
  return ListDosFolder(Dos.Drives.at(folder.Drive), folder.HostRel, folder.Handle.Get());
}

bool DosHostNames(const std::string& dosPath, std::string& hostName, std::string& hostFolder) {
  std::string folderPart, namePart;
  SplitFolderPart(dosPath, folderPart, namePart);
  DosResolved folder{};
  if (namePart.empty() || ResolveDosPath(folderPart, folder) != 0 || !folder.Directory)
    return false;
  const DosDrive& drive = Dos.Drives.at(folder.Drive);
  const FolderEntry* entry =
      FindEntry(ReadDosFolder(drive, folder.HostRel, folder.Handle.Get()), namePart);
  if (!entry) return false;
  hostName = entry->HostName;
  hostFolder = folder.HostRel.empty()  ? drive.HostRoot
               : drive.HostRoot == "/" ? "/" + folder.HostRel
                                       : drive.HostRoot + "/" + folder.HostRel;
  return true;
}

void StartDirSearch(const char* pattern, uint8_t attributeMask, SearchRec& rec) {
  ++Dos.SearchesStarted;
  Dos.SearchMatches.clear();
  Dos.SearchNext = 0;
  std::string folderPart, namePart;
  SplitFolderPart(pattern ? pattern : "", folderPart, namePart);
  DosResolved folder{};
  if (ResolveDosPath(folderPart, folder) == 0 && folder.Directory) {
    // Hidden, system and folder entries are found only when the mask asks for them.
    const uint8_t special = DosAttrHidden | DosAttrSystem | DosAttrDirectory;
    const DosDrive& drive = Dos.Drives.at(folder.Drive);
    for (const FolderEntry& e : ListDosFolder(drive, folder.HostRel, folder.Handle.Get())) {
      SearchRec found{};
      found.Attr = uint8_t((e.Directory ? DosAttrDirectory : DosAttrArchive) |
                           (e.Hidden ? DosAttrHidden : 0) | (e.ReadOnly ? DosAttrReadOnly : 0));
      if ((found.Attr & special & ~attributeMask) != 0) continue;
      if (!DosNameMatches(namePart, e.Name)) continue;
      found.Size = e.Size;
      e.Name.copy(found.Name, 12);
      Dos.SearchMatches.push_back(found);
    }
  }
  ContinueDirSearch(rec);
}

void ContinueDirSearch(SearchRec& rec) {
  if (Dos.SearchNext >= Dos.SearchMatches.size()) {
    Dos.DirSearchCode = DosNoMoreFiles;
    return;
  }
  rec = Dos.SearchMatches[Dos.SearchNext++];
  Dos.DirSearchCode = 0;
}

void OpenRecordFile(RecordFile& file, const std::string& name, uint16_t recordSize) {
  if (IoSkipped()) return;
  // Reopening closes first, as the run-time system does for an open file.
  if (IsOpenHandle(file.Handle)) CloseHandle(file.Handle);
  file.Handle = -1;
  file.RecordSize = recordSize;
  file.Name = name;
  // Opened for reading only whatever access mode the caller asks (see the header), and a
  // regular file when opened: the kept listing's check or the walk's.
  uint64_t size = 0;
  HostFd kept = OpenKept(name, size);
  DosResolved where{};
  if (kept.Valid()) {
    where.Handle = std::move(kept);
    where.Size = size;
  } else if (uint16_t code = ResolveDosPath(name, where)) {
    SetIoCode(code == DosInvalidDrive ? DosPathNotFound : code);
    return;
  } else if (where.Directory) {
    SetIoCode(DosAccessDenied);
    return;
  }
  const int fd = where.Handle.Release();
  Dos.OpenFiles.push_back(fd);
  ++Dos.FilesOpened;
  file.Handle = fd;
  file.Position = 0;
  file.SizeAtOpen = where.Size;
  if (Dos.FileOpened) Dos.FileOpened(fd);
}

void ReadRecords(RecordFile& file, void* buffer, uint16_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (IoSkipped()) return;
  if (!IsOpenHandle(file.Handle)) {
    SetIoCode(DosInvalidHandle);
    return;
  }
  const size_t wanted = size_t(count) * file.RecordSize;
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < wanted) {
    const ssize_t n = ::read(file.Handle, bytes + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (bytesRead) *bytesRead = uint32_t(done);
      SetIoCode(DosReadFault);
      return;
    }
    if (n == 0) break;
    done += size_t(n);
    file.Position += uint64_t(n);
    // A regular file (as every file opened is) gives fewer bytes than asked only at its
    // end: once the size seen at open is reached, asking again would only hear that. A
    // size of 0 says nothing (files of the kernel's own folders report it).
    if (file.SizeAtOpen != 0 && file.Position >= file.SizeAtOpen) break;
  }
  if (bytesRead) *bytesRead = uint32_t(done);
  if (done < wanted) SetIoCode(DosShortRead);
}

void CloseRecordFile(RecordFile& file) {
  if (IoSkipped()) return;
  if (!IsOpenHandle(file.Handle)) {
    SetIoCode(DosInvalidHandle);
    return;
  }
  CloseHandle(file.Handle);
  file.Handle = -1;
}

InterruptHandler FetchVector(uint8_t number) { return Dos.Vectors[number]; }
void StoreVector(uint8_t number, InterruptHandler handler) { Dos.Vectors[number] = handler; }

void DosRegisterCall(Registers& regs) {
  if ((regs.AX >> 8) != 0x33) return;  // no other function is served: registers unchanged
  switch (regs.AX & 0xFF) {
    case 0: regs.DX = uint16_t((regs.DX & 0xFF00) | Dos.BreakCheck); break;
    case 1: Dos.BreakCheck = (regs.DX & 0xFF) ? 1 : 0; break;
    default: regs.AX = uint16_t((regs.AX & 0xFF00) | 0xFF); break;  // invalid subfunction
  }
}

uint8_t DosReadKey() {
  for (;;) {
    const KeyEvent event = KeyboardTake();
    if (!event.Break && event.Byte != CtrlC) return event.Byte;
    InterruptHandler handler = Dos.Vectors[BreakVector];
    (handler ? handler : StartupBreakHandler)();
    // The handler returned: DOS goes on reading.
  }
}
