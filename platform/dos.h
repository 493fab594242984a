// DOS services stand-in (INT 21h and the resident I/O system) over the host's folders.
//
// Drives are host folders; DOS sees 8.3 names (host names that are not valid 8.3 names
// get BASE~N.EXT aliases); paths never reach outside their drive's folder. Files are
// opened for reading only: the program never writes. The heap is the memory given at
// load, with first-fit allocation and coalescing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// DOS error codes the callers see.
inline constexpr uint16_t DosFileNotFound = 2;
inline constexpr uint16_t DosPathNotFound = 3;
inline constexpr uint16_t DosAccessDenied = 5;
inline constexpr uint16_t DosInvalidDrive = 15;
inline constexpr uint16_t DosNoMoreFiles = 18;
inline constexpr uint16_t DosShortRead = 100;  // run-time system's "disk read error"

using InterruptHandler = void (*)();

struct SearchRec {
  uint8_t Attr;
  uint32_t Size;
  char Name[13];  // DOS name, zero-terminated, at most 12 characters
};

struct RecordFile {
  int Handle;           // host file descriptor, -1 when closed
  uint16_t RecordSize;
  std::string Name;
};

struct HeapBlock {
  uint32_t Offset, Size;  // free span in the heap arena
};

struct DosDrive {
  std::string HostRoot;    // real path of the folder
  std::string CurrentDir;  // DOS path below the root, "" or "PICS\\SUB" (DOS names)
};

struct DosState {
  std::map<char, DosDrive> Drives;  // by upper-case letter
  char CurrentDrive;
  uint8_t BreakCheck;               // function 33h state
  InterruptHandler Vectors[256];
  // Directory search in progress (the DTA's contents).
  std::vector<SearchRec> SearchMatches;
  size_t SearchNext;
  int DirSearchCode;
  // The heap: the memory given at load.
  std::vector<uint8_t> HeapArena;
  std::vector<HeapBlock> FreeList;  // sorted by offset, coalesced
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
bool KeyStatusEntry();
