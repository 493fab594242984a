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

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"

DosState Dos;

namespace {

constexpr uint8_t BreakVector = 0x23;
constexpr uint8_t CtrlC = 3;

char UpperLetter(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch; }
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool RealPath(const std::string& path, std::string& real) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return false;
  real = buffer;
  return true;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::vector<std::string> SplitPath(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : text) {
    if (IsSeparator(ch)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperLetter(a[i]) != UpperLetter(b[i])) return false;
  return true;
}

// The entry of a folder a path component names: a DOS name or alias, else a host name
// exactly, else a host name ignoring case (the first in byte order).
const FolderEntry* FindEntry(const std::vector<FolderEntry>& entries, const std::string& part) {
  for (const FolderEntry& e : entries)
    if (EqualIgnoringCase(e.Name, part)) return &e;
  for (const FolderEntry& e : entries)
    if (e.HostName == part) return &e;
  for (const FolderEntry& e : entries)
    if (EqualIgnoringCase(e.HostName, part)) return &e;
  return nullptr;
}

// One step of a walk: the folders from the root down, by DOS name and real host path.
struct WalkStep {
  std::string Name;
  std::string Host;
};

// Walks parts from the given steps. 0, DosFileNotFound when only the last part is
// missing, DosPathNotFound otherwise. isDirectory tells what the walk ended on.
uint16_t Walk(const std::string& root, std::vector<WalkStep>& steps,
              const std::vector<std::string>& parts, bool& isDirectory) {
  isDirectory = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!isDirectory) return DosPathNotFound;  // a file used as a folder
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      if (!steps.empty()) steps.pop_back();  // at the root ".." stays there
      continue;
    }
    const std::string folder = steps.empty() ? root : steps.back().Host;
    const std::vector<FolderEntry> entries = ListDosFolder(folder, root);
    const FolderEntry* entry = FindEntry(entries, parts[i]);
    if (!entry) return last ? DosFileNotFound : DosPathNotFound;
    std::string real;
    // The listing already refused links that lead out; this holds against a folder
    // changed since.
    if (!RealPath(JoinHost(folder, entry->HostName), real) || !HostPathInside(real, root))
      return last ? DosFileNotFound : DosPathNotFound;
    steps.push_back(WalkStep{entry->Name, real});
    isDirectory = entry->Directory;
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
bool DosPathOf(const std::string& root, const std::string& real, std::string& dosPath) {
  dosPath.clear();
  if (real == root) return true;
  const std::string below = real.substr(root == "/" ? 1 : root.size() + 1);
  std::string folder = root;
  for (const std::string& host : SplitPath(below)) {
    const std::vector<FolderEntry> entries = ListDosFolder(folder, root);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const FolderEntry& e) { return e.HostName == host; });
    if (it == entries.end()) return false;
    dosPath += (dosPath.empty() ? "" : "\\") + it->Name;
    folder = JoinHost(folder, host);
  }
  return true;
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

  std::vector<std::pair<char, std::string>> drives = setup.Drives;
  if (drives.empty()) drives.push_back({'C', "/"});
  for (const auto& [letter, folder] : drives) {
    const char drive = UpperLetter(letter);
    if (drive < 'A' || drive > 'Z')
      return fail(std::string("drive letter '") + letter + "' is not A to Z");
    std::string real;
    struct stat st {};
    if (!RealPath(folder, real) || ::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return fail(std::string("drive ") + drive + ": folder " + folder +
                  " is not a readable folder");
    Dos.Drives[drive] = DosDrive{real, ""};  // a letter given twice: the later folder stands
  }

  std::string working = setup.WorkingDirectory, real;
  if (working.empty()) {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return fail("the working directory cannot be read");
    working = buffer;
  }
  if (!RealPath(working, real)) return fail("working directory " + working + " not found");
  // The deepest root holding the working directory wins: it is the most specific drive
  // the user mapped. The map runs in letter order, so a tie goes to the lowest letter.
  char chosen = 0;
  for (const auto& [drive, d] : Dos.Drives)
    if (HostPathInside(real, d.HostRoot) &&
        (!chosen || d.HostRoot.size() > Dos.Drives[chosen].HostRoot.size()))
      chosen = drive;
  if (!chosen) return fail("working directory " + real + " lies outside every drive");
  DosDrive& drive = Dos.Drives[chosen];
  if (!DosPathOf(drive.HostRoot, real, drive.CurrentDir))
    return fail("working directory " + real + " cannot be reached through drive " + chosen + ":");
  Dos.CurrentDrive = chosen;
  return true;
}

uint16_t ResolveDosPath(const std::string& text, DosResolved& out) {
  char drive;
  std::string rest;
  if (uint16_t code = TakeDrive(text, drive, rest)) return code;
  const DosDrive& d = Dos.Drives.at(drive);
  std::vector<WalkStep> steps;
  bool isDirectory = true;
  if (rest.empty() || !IsSeparator(rest[0])) {
    // Relative: start from the drive's current directory, walked afresh.
    if (Walk(d.HostRoot, steps, SplitPath(d.CurrentDir), isDirectory) != 0 || !isDirectory)
      return DosPathNotFound;
  }
  if (uint16_t code = Walk(d.HostRoot, steps, SplitPath(rest), isDirectory)) return code;
  out.Drive = drive;
  out.DosPath = JoinDos(steps);
  out.HostPath = steps.empty() ? d.HostRoot : steps.back().Host;
  out.Directory = isDirectory;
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
  if (ResolveDosPath(text, where) != 0 || !where.Directory) {
    SetIoCode(DosPathNotFound);
    return;
  }
  Dos.Drives[where.Drive].CurrentDir = where.DosPath;
}

void StartDirSearch(const char* pattern, uint8_t attributeMask, SearchRec& rec) {
  Dos.SearchMatches.clear();
  Dos.SearchNext = 0;
  const std::string text = pattern ? pattern : "";
  // The folder part ends at the last separator, or after a drive's colon.
  size_t cut = text.find_last_of("\\/");
  if (cut == std::string::npos && text.size() >= 2 && text[1] == ':') cut = 1;
  const std::string folderPart = cut == std::string::npos ? "" : text.substr(0, cut + 1);
  const std::string namePart = cut == std::string::npos ? text : text.substr(cut + 1);
  DosResolved folder{};
  if (ResolveDosPath(folderPart, folder) == 0 && folder.Directory) {
    // Hidden, system and folder entries are found only when the mask asks for them.
    const uint8_t special = DosAttrHidden | DosAttrSystem | DosAttrDirectory;
    for (const FolderEntry& e : ListDosFolder(folder.HostPath, Dos.Drives[folder.Drive].HostRoot)) {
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
  DosResolved where{};
  if (uint16_t code = ResolveDosPath(name, where)) {
    SetIoCode(code == DosInvalidDrive ? DosPathNotFound : code);
    return;
  }
  if (where.Directory) {
    SetIoCode(DosAccessDenied);
    return;
  }
  // Read only whatever access mode the caller asks: see the header.
  const int fd = ::open(where.HostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetIoCode(errno == ENOENT ? DosFileNotFound : DosAccessDenied);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetIoCode(DosAccessDenied);
    return;
  }
  Dos.OpenFiles.push_back(fd);
  file.Handle = fd;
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

bool KeyStatusEntry() { return KeyboardPoll(); }
