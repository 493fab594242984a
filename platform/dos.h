// DOS services stand-in (INT 21h and the resident I/O system) over the host's folders.
//
// Modelled:
//  - Drives are host folders (real paths). Each keeps its own current directory, held in
//    DOS names. At reset the current drive and directory are the ones holding the host's
//    working directory; when several drives hold it, the deepest root wins (ties: the
//    lowest letter).
//  - DOS sees 8.3 names: a host name that is a valid 8.3 name once upper-cased appears
//    upper-cased; every other one gets a BASE~N.EXT alias. In a folder's first listing
//    valid names are claimed first, then aliases are made, both in the byte order of the
//    host names, so a folder always starts with the same names. From then on a host name
//    keeps the name it was given for as long as the program runs, as names stored on a
//    disk do, even when it leaves the folder and comes back; names new to the folder take
//    what is free (the next number of their alias), and a name once given is never given
//    to another host name, so an alias the user saw always opens the file it stood for.
//    Only regular files and folders are seen: devices, pipes and
//    sockets are left out (reading a pipe would hang the machine), and so are symbolic
//    links whose targets lie outside the drive's folder or do not exist.
//  - Paths: "\" and "/" separate, "." and ".." as usual (".." at a root stays there); a
//    component matches a DOS name, else a host name exactly, else ignoring case. No path
//    reaches outside its drive's folder, not even by swapping links while it is used:
//    every host file and folder is reached from the drive's root descriptor one
//    component at a time (platform/host_paths.h) and checked once open. A link that leads
//    to a folder already on the path (a link to its own folder, or to one above) is not
//    followed, so no path grows without bound.
//  - The current directory of a drive stays within DosMaxCurrentDir characters, as DOS's
//    own does: a change into a folder whose path would pass it fails with code 3, and a
//    start folder deeper than that is a start-up error that names the limit (the user
//    maps a drive nearer to it), rather than a current directory DOS could not hold.
//  - Folder listings are kept, per folder, for the whole run (they hold the folder's
//    names); a folder is read again when it changes on the host (its modification and
//    change times and its size; a listing taken within ListingSettleSeconds of a change
//    is taken again next time, as timestamps are coarse), so a folder of many names is
//    read once per change, not at every search. What a kept listing says of an entry's
//    size and read-only bit may lag behind.
//  - A file named by DOS names the kept listings hold (every folder on the way and the
//    file) opens in one host call beneath the drive's root, checked to be the very file
//    the listing saw; anything else (a name not kept yet, a file replaced since) takes
//    the walk from the root, which reads what changed.
//  - Directory search snapshots the matches at 4Eh; 4Fh hands them out in host-name byte
//    order. Its only codes are 0 and 18.
//  - Files are opened for reading only, whatever access mode is asked: the program never
//    writes, and a read-only picture must still open. The open handles are DOS's file
//    table: 4Ch closes what is left, and a close of a handle not in it is code 6 (no host
//    descriptor the program does not own is ever closed).
//  - While an I/O error is pending (runtime.h), the file and directory operations that
//    report through TakeIoCode do nothing, as the run-time system skips I/O until the
//    code is taken: the code a caller takes then always belongs to a failure, and no
//    file is left open behind a failure code.
//  - The heap: the memory given at load, first fit, coalescing, sizes rounded up to
//    16-byte paragraphs as DOS counts memory.
//  - Vectors as a table of handlers; break-check state (33h); key input (08h) with
//    Ctrl-C and Ctrl-Break reaching vector 23h.
// Not modelled: writing, creating or deleting files; FCBs; file attributes other than
// directory, hidden (host names beginning with a dot) and read-only; dates and times;
// any INT 21h function not named here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/host_paths.h"
#include "platform/keyboard.h"

// DOS error codes the callers see.
inline constexpr uint16_t DosFileNotFound = 2;
inline constexpr uint16_t DosPathNotFound = 3;
inline constexpr uint16_t DosAccessDenied = 5;
inline constexpr uint16_t DosInvalidHandle = 6;
inline constexpr uint16_t DosInvalidDrive = 15;
inline constexpr uint16_t DosNoMoreFiles = 18;
inline constexpr uint16_t DosReadFault = 30;
inline constexpr uint16_t DosShortRead = 100;  // run-time system's "disk read error"

// The longest current directory DOS holds, counted from the root's backslash: "\PICS" is
// 5 characters. So ReadCurrentDir gives at most 66 ("C:" and this).
inline constexpr size_t DosMaxCurrentDir = 64;
// How long after a change a folder's listing is taken again rather than kept.
inline constexpr int DefaultListingSettleSeconds = 2;

// Attribute bits of a search record and of the search's attribute mask.
inline constexpr uint8_t DosAttrReadOnly = 0x01;
inline constexpr uint8_t DosAttrHidden = 0x02;
inline constexpr uint8_t DosAttrSystem = 0x04;
inline constexpr uint8_t DosAttrDirectory = 0x10;
inline constexpr uint8_t DosAttrArchive = 0x20;

using InterruptHandler = void (*)();

struct SearchRec {
  uint8_t Attr;
  uint32_t Size;
  char Name[13];  // DOS name, zero-terminated, at most 12 characters
};

struct RecordFile {
  int Handle;  // host file descriptor, -1 when closed
  uint16_t RecordSize;
  std::string Name;
  uint64_t Position = 0;    // bytes read since the open
  uint64_t SizeAtOpen = 0;  // the host file's size when opened
};

// Memory that comes zeroed from calloc and is not written again: a large arena is the
// zero pages of a fresh mapping, so the memory the program never touches costs nothing.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  void construct(U*) noexcept {}  // value-initialised: zero already
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  bool operator==(const ZeroedAllocator&) const = default;
};

struct HeapBlock {
  uint32_t Offset, Size;  // free span in the heap arena
};

struct DosDrive {
  std::string HostRoot;    // real path of the folder
  std::string CurrentDir;  // DOS path below the root, "" or "PICS\\SUB" (DOS names)
  HostFd Root;             // the folder, open: every path of the drive starts here
  dev_t RootDevice;        // what Root is, which cannot change while it is open
  ino_t RootInode;
};

// One entry of a folder as DOS sees it.
struct FolderEntry {
  std::string HostName;
  std::string Name;  // DOS name or alias
  bool Directory;
  bool Hidden;    // host name begins with a dot
  bool ReadOnly;  // no write permission for the owner
  uint32_t Size;  // bytes, capped at 0xFFFFFFFF; 0 for folders
  dev_t Device;   // the file or folder the name led to when listed (a link's target)
  ino_t Inode;
};

// Where the numbers of a folder's aliases stand: aliases of one prefix, digit count and
// extension draw from one sequence, and every number below its next one is taken.
struct AliasNumbers {
  std::unordered_map<std::string, unsigned> Next;
};

// Which folder of which drive a listing is of.
struct FolderKey {
  dev_t RootDevice, Device;
  ino_t RootInode, Inode;
  auto operator<=>(const FolderKey&) const = default;
};

// A folder's listing as it was when last read, what tells that it still is, and the
// names the folder has given.
struct FolderListing {
  timespec Modified, Changed;
  off_t Size;
  bool Settled;  // read long enough after its last change to be trusted while unchanged
  std::vector<FolderEntry> Entries;  // there when read, in host-name byte order
  std::vector<uint32_t> ByName;      // Entries' indexes in the order of their DOS names
  // Names given to host names that have left the folder since, kept for their return
  // and never given to another.
  std::unordered_map<std::string, std::string> Gone;
  AliasNumbers Aliases;
};

struct DosState {
  std::map<char, DosDrive> Drives;  // by upper-case letter
  char CurrentDrive;
  uint8_t BreakCheck;  // function 33h state
  InterruptHandler Vectors[256];
  // Directory search in progress (the DTA's contents).
  std::vector<SearchRec> SearchMatches;
  size_t SearchNext;
  int DirSearchCode;
  // The heap: the memory given at load.
  std::vector<uint8_t, ZeroedAllocator<uint8_t>> HeapArena;  // zero at reset
  std::vector<HeapBlock> FreeList;                           // sorted by offset, coalesced
  std::map<uint32_t, uint32_t> LiveBlocks;  // offset -> rounded size of each given block
  // DOS's file table: the host descriptors opened through 3Dh and not yet closed.
  std::vector<int> OpenFiles;
  // Listings kept, one per folder seen.
  std::map<FolderKey, FolderListing> Listings;
  int ListingSettleSeconds;  // DefaultListingSettleSeconds; tests may shorten it
  uint64_t FolderReads;      // folders read from the host, for tests and benchmarks
  // Counts since reset, for the host to tell one scan or one opened picture from the next.
  uint64_t SearchesStarted;    // 4Eh calls; SearchMatches holds the last one's matches
  uint64_t FilesOpened;        // files opened by 3Dh
  void (*FileOpened)(int fd);  // the setup's hook, or null
};

extern DosState Dos;

struct MachineSetup;
// Maps the drives and picks the current drive and directory from the host's working
// directory; false (with the reason) when that directory lies outside every drive.
bool DosReset(const MachineSetup& setup, std::string* error);

// Directory search (1Ah + 4Eh / 4Fh). DirSearchCode: 0 = a match in rec, else the code.
void StartDirSearch(const char* pattern, uint8_t attributeMask, SearchRec& rec);
void ContinueDirSearch(SearchRec& rec);
inline int DirSearchCode() { return Dos.DirSearchCode; }

// Drive letter, colon, backslash, path (19h, 47h). drive 0 = current, 1 = A, ...
std::string ReadCurrentDir(uint8_t drive);
// 0Eh, 19h, 3Bh as the callers rely on; leaves its code for TakeIoCode.
void SwitchDirectory(const std::string& text);

// 3Dh / 3Fh / 3Eh. Codes go to TakeIoCode.
void OpenRecordFile(RecordFile& file, const std::string& name, uint16_t recordSize);
// Reads count records; a short read gives code 100 and leaves the rest of the buffer.
// bytesRead (if given) receives the number of bytes actually read.
void ReadRecords(RecordFile& file, void* buffer, uint16_t count, uint32_t* bytesRead = nullptr);
// A file that is not open (never opened, closed already) gives code 6 and nothing is
// closed; like every code it ends the program only when left untaken until the next
// text output.
void CloseRecordFile(RecordFile& file);

// The heap.
uint32_t LargestFreeBlock();
void* AllocBlock(uint32_t size);  // null when there is no room
void FreeBlock(void* block, uint32_t size);

// 35h / 25h.
InterruptHandler FetchVector(uint8_t number);
void StoreVector(uint8_t number, InterruptHandler handler);

// INT 21h with registers; only function 33h (break check) is served.
struct Registers {
  uint16_t AX, BX, CX, DX;
};
void DosRegisterCall(Registers& regs);

// 08h: one raw key byte, waiting, no echo. Byte 3 and Ctrl-Break call vector 23h; if the
// handler returns, the read starts again.
uint8_t DosReadKey();
// The resident I/O system's key-status entry: true when a key is waiting (zero flag
// clear). Never waits, never consumes.
inline bool KeyStatusEntry() { return KeyboardPoll(); }

// What 4Ch does on DOS's side once the program's exit procedures have run: files left
// open are closed, a search in progress is dropped.
void DosEndProcess();

// The start-up code's own handler on vector 23h: a user break ends the program through
// the exit chain with exit code 255 (the program installs its own handler to do better).
// An empty vector 23h falls back to it.
void StartupBreakHandler();

// ---- The name and path machinery behind the services (tests reach it directly). ----

// DOS names for a folder's host names, given in byte order; parallel to the input. A host
// name left without a name (no alias of eight characters is free) gets "" and is not seen.
std::vector<std::string> MakeDosNames(const std::vector<std::string>& hostNames);
// Names the host names whose names[i] is empty (the rest keep theirs), valid names first,
// then aliases, each in byte order; taken holds every name given in the folder before,
// aliases where its alias numbers stand. Both grow with what is given.
void NameNewcomers(const std::vector<std::string>& hostNames, std::vector<std::string>& names,
                   std::unordered_set<std::string>& taken, AliasNumbers& aliases);
// The listing of the folder open as folderFd, reached by the host names `relative` below
// the drive's root: the entries DOS can see, in host-name byte order, named; read again
// when the folder has changed. Empty when the folder cannot be read. Valid until the next
// listing.
const FolderListing& ReadDosFolder(const DosDrive& drive, const std::string& relative,
                                   int folderFd);
inline const std::vector<FolderEntry>& ListDosFolder(const DosDrive& drive,
                                                     const std::string& relative, int folderFd) {
  return ReadDosFolder(drive, relative, folderFd).Entries;
}
// DOS upper-cases the letters a-z alone: every other byte of a name stays as it is.
inline char UpperLetter(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch; }
// DOS wildcard matching of an 8.3 pattern against a DOS name, ignoring case.
bool DosNameMatches(const std::string& pattern, const std::string& name);
// The entry a listing holds under a DOS name, ignoring case; null when none.
const FolderEntry* FindDosName(const FolderListing& listing, std::string_view name);

struct DosResolved {
  char Drive;
  std::string DosPath;  // below the root, in DOS names: "" or "PICS\\SUB"
  std::string HostRel;  // the host names below the root that lead there, '/' between
  bool Directory;
  HostFd Handle;  // what the path names, open for reading
  uint64_t Size;  // a file's size when opened
};
// Resolves a path given to DOS. 0, or DosFileNotFound (only the last component is
// missing), DosAccessDenied (the host refuses to open it), DosPathNotFound, DosInvalidDrive.
uint16_t ResolveDosPath(const std::string& text, DosResolved& out);

// ---- Queries for the host, which shows the machine to its user (the program never asks).

// The entries DOS sees in a folder given by a DOS path ("" the current directory,
// "C:\\PICS"), in the order a directory search hands them out. Empty when it is no folder.
std::vector<FolderEntry> DosFolderEntries(const std::string& dosFolder);
// The host's names behind a DOS path ("C:\\PICS\\JUPITE~1.GIF"): the entry's host name
// and the real host folder holding it. False when DOS does not find it.
bool DosHostNames(const std::string& dosPath, std::string& hostName, std::string& hostFolder);
