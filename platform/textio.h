// Text streams of the run-time system: the standard input and output, their 128-byte
// buffers and the four hooks through which a driver (DOS at start, the console after it)
// moves the characters.
//
//  1. Opening closes an open stream first, sets the mode, position and end 0, calls the
//     open hook; a non-zero result leaves the stream closed and pending as the I/O error.
//  2. A write stores at the position and advances; at the buffer size the transfer hook
//     runs. A line end is 13, 10.
//  3. A read takes the character at the position; at the end the transfer hook fills the
//     buffer; still at the end, the read sees end of file (26).
//  4. At the end of every complete read or write statement the flush hook runs, unless
//     an I/O error is pending.
//  5. Closing an output stream runs the transfer hook for what is buffered, then close.
// A write statement finds a pending I/O error and ends the program with it (RunError):
// text output is always checked. Items are skipped while an error is pending, so the
// first failure is the one reported. Read statements are checked the same way.
// Streams whose hooks are empty: an empty open hook means the stream was never
// attached (code 102); other empty hooks do nothing and succeed. A transfer hook that
// leaves the buffer full makes writes drop characters rather than overrun the buffer.
//
// The DOS driver (AssignDosStream): output goes to MonitorPutChar, as DOS's console
// device does on this machine; input reads a line of keys through DosReadKey, echoing
// them (Backspace takes one back; Enter ends the line with 13, 10; other control keys
// are ignored).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

struct TextStream;
using TextHook = uint16_t (*)(TextStream&);

enum class StreamMode : uint8_t { Closed, Input, Output, Append };

inline constexpr uint16_t TextBufferSize = 128;
inline constexpr char EndOfFileChar = 26;

// I/O error numbers of the run-time system's text streams.
inline constexpr uint16_t TextNotAssigned = 102;
inline constexpr uint16_t TextNotOpen = 103;
inline constexpr uint16_t TextNotOpenForInput = 104;
inline constexpr uint16_t TextNotOpenForOutput = 105;

struct TextStream {
  StreamMode Mode;
  uint16_t BufSize;
  uint16_t BufPos;
  uint16_t BufEnd;
  char* BufPtr;
  TextHook OpenHook;
  TextHook TransferHook;
  TextHook FlushHook;
  TextHook CloseHook;
  char Name[80];
  char Buffer[TextBufferSize];
};

struct TextState {
  TextStream Input;
  TextStream Output;
};

extern TextState Text;

inline TextStream& StandardInput() { return Text.Input; }
inline TextStream& StandardOutput() { return Text.Output; }

void TextReset();

// Attaches a driver: mode closed, the record's own buffer of TextBufferSize, the driver's
// open hook, no name; no other field is touched and the stream is not opened.
void AssignTextDriver(TextStream& stream, TextHook openHook);

// Attach the DOS driver (what the start-up code does before the console takes over).
void AssignDosStream(TextStream& stream);

// The output driver of the DOS stream and of the console: the buffer's characters, in
// order, through the monitor ROM, escape sequences included; the buffer is then empty.
uint16_t WriteToMonitor(TextStream& stream);

void OpenInput(TextStream& stream);   // Reset
void OpenOutput(TextStream& stream);  // Rewrite
void OpenAppend(TextStream& stream);  // Append
void CloseStream(TextStream& stream);

// Items of a write statement; EndWrite ends the statement.
void WriteChar(TextStream& stream, char ch);
void WriteString(TextStream& stream, std::string_view text);
void WriteInteger(TextStream& stream, long value);  // decimal, no padding
void WriteLineEnd(TextStream& stream);
void EndWrite(TextStream& stream);

// Items of a read statement; EndRead ends the statement.
char ReadChar(TextStream& stream);
std::string ReadLineText(TextStream& stream);  // up to the line end, which is consumed
void EndRead(TextStream& stream);

inline void WriteItem(TextStream& s, char c) { WriteChar(s, c); }
inline void WriteItem(TextStream& s, const char* t) { WriteString(s, t); }
inline void WriteItem(TextStream& s, std::string_view t) { WriteString(s, t); }
inline void WriteItem(TextStream& s, const std::string& t) { WriteString(s, t); }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) inline void WriteItem(TextStream& s,
                                                                                 T v) {
  WriteInteger(s, long(v));
}

// Write(...) and WriteLn(...) are one write statement on the standard output.
template <class... Items>
void Write(const Items&... items) {
  TextStream& s = StandardOutput();
  (WriteItem(s, items), ...);
  EndWrite(s);
}

template <class... Items>
void WriteLn(const Items&... items) {
  TextStream& s = StandardOutput();
  (WriteItem(s, items), ...);
  WriteLineEnd(s);
  EndWrite(s);
}
