// Text streams of the run-time system and the DOS driver the start-up code attaches.
#include "platform/textio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/monitor.h"
#include "platform/runtime.h"

TextState Text;

namespace {

bool Pending() { return Runtime.IoCode != 0; }

void Report(uint16_t result) {
  if (result != 0) SetIoCode(result);
}

uint16_t RunHook(TextHook hook, TextStream& stream) { return hook ? hook(stream) : 0; }

bool IsOutput(const TextStream& s) {
  return s.Mode == StreamMode::Output || s.Mode == StreamMode::Append;
}

// The bytes the buffer really holds: a stream on its own record never goes past it.
uint16_t Capacity(const TextStream& s) {
  return s.BufPtr == s.Buffer ? std::min(s.BufSize, TextBufferSize) : s.BufSize;
}

void OpenStream(TextStream& stream, StreamMode mode) {
  if (stream.Mode != StreamMode::Closed) CloseStream(stream);
  stream.Mode = mode;
  stream.BufPos = 0;
  stream.BufEnd = 0;
  const uint16_t result = stream.OpenHook ? stream.OpenHook(stream) : TextNotAssigned;
  if (result != 0) {
    stream.Mode = StreamMode::Closed;
    SetIoCode(result);
  }
}

// A closed stream is not open at all; an open one may be open the other way.
uint16_t WrongModeCode(const TextStream& stream, bool output) {
  if (stream.Mode == StreamMode::Closed) return TextNotOpen;
  return output ? TextNotOpenForOutput : TextNotOpenForInput;
}

// The statement is over: flush unless an error is pending, then a pending error ends
// the program.
void EndStatement(TextStream& stream, bool output) {
  if (!Pending()) {
    if (output ? !IsOutput(stream) : stream.Mode != StreamMode::Input)
      SetIoCode(WrongModeCode(stream, output));
    else
      Report(RunHook(stream.FlushHook, stream));
  }
  if (Pending()) RunError(TakeIoCode());
}

// ---- The DOS driver ----

uint16_t DosNothing(TextStream&) { return 0; }

uint16_t DosReadLine(TextStream& stream) {
  const uint16_t limit = uint16_t(std::max(2, int(Capacity(stream))) - 2);
  uint16_t length = 0;
  for (;;) {
    const uint8_t key = DosReadKey();
    if (key == 13) break;
    if (key == 8) {
      if (length == 0) continue;
      --length;
      for (uint8_t ch : {8, 32, 8}) MonitorPutChar(ch);
    } else if (key >= 32 && key != 127 && length < limit) {
      stream.BufPtr[length++] = char(key);
      MonitorPutChar(key);
    }
  }
  stream.BufPtr[length++] = 13;
  stream.BufPtr[length++] = 10;
  MonitorPutChar(13);
  MonitorPutChar(10);
  stream.BufPos = 0;
  stream.BufEnd = length;
  return 0;
}

uint16_t DosOpenStream(TextStream& stream) {
  if (stream.Mode == StreamMode::Input) {
    stream.TransferHook = DosReadLine;
    stream.FlushHook = DosNothing;
  } else {
    stream.Mode = StreamMode::Output;  // appending to the console is writing to it
    stream.TransferHook = WriteToMonitor;
    stream.FlushHook = WriteToMonitor;
  }
  stream.CloseHook = DosNothing;
  return 0;
}

void ResetStream(TextStream& stream) {
  stream = TextStream{};
  stream.Mode = StreamMode::Closed;
  stream.BufSize = TextBufferSize;
  stream.BufPtr = stream.Buffer;
}

}  // namespace

uint16_t WriteToMonitor(TextStream& stream) {
  MonitorPutText(std::string_view(stream.BufPtr, stream.BufPos));
  stream.BufPos = 0;
  return 0;
}

void TextReset() {
  ResetStream(Text.Input);
  ResetStream(Text.Output);
}

void AssignTextDriver(TextStream& stream, TextHook openHook) {
  stream.Mode = StreamMode::Closed;
  stream.BufSize = TextBufferSize;
  stream.BufPtr = stream.Buffer;
  stream.OpenHook = openHook;
  stream.Name[0] = '\0';
}

void AssignDosStream(TextStream& stream) {
  AssignTextDriver(stream, DosOpenStream);
  stream.BufPos = 0;
  stream.BufEnd = 0;
  stream.TransferHook = nullptr;
  stream.FlushHook = nullptr;
  stream.CloseHook = nullptr;
}

void OpenInput(TextStream& stream) { OpenStream(stream, StreamMode::Input); }
void OpenOutput(TextStream& stream) { OpenStream(stream, StreamMode::Output); }
void OpenAppend(TextStream& stream) { OpenStream(stream, StreamMode::Append); }

void CloseStream(TextStream& stream) {
  if (stream.Mode == StreamMode::Closed) {
    SetIoCode(TextNotOpen);
    return;
  }
  if (IsOutput(stream) && stream.BufPos > 0) Report(RunHook(stream.TransferHook, stream));
  Report(RunHook(stream.CloseHook, stream));
  stream.Mode = StreamMode::Closed;
}

void WriteChar(TextStream& stream, char ch) {
  if (Pending()) return;
  if (!IsOutput(stream)) {
    SetIoCode(WrongModeCode(stream, true));
    return;
  }
  const uint16_t capacity = Capacity(stream);
  if (stream.BufPos < capacity) stream.BufPtr[stream.BufPos++] = ch;
  if (stream.BufPos >= capacity) Report(RunHook(stream.TransferHook, stream));
}

// As WriteChar for each character, the characters that fit in the buffer copied at once.
void WriteString(TextStream& stream, std::string_view text) {
  while (!text.empty()) {
    if (Pending()) return;
    if (!IsOutput(stream)) {
      SetIoCode(WrongModeCode(stream, true));
      return;
    }
    const uint16_t capacity = Capacity(stream);
    if (stream.BufPos < capacity) {
      const size_t n = std::min(text.size(), size_t(capacity - stream.BufPos));
      std::memcpy(stream.BufPtr + stream.BufPos, text.data(), n);
      stream.BufPos = uint16_t(stream.BufPos + n);
      text.remove_prefix(n);
    } else {
      text.remove_prefix(1);  // a full buffer the driver did not empty takes nothing
    }
    if (stream.BufPos >= capacity) Report(RunHook(stream.TransferHook, stream));
  }
}

void WriteInteger(TextStream& stream, long value) { WriteString(stream, std::to_string(value)); }

void WriteLineEnd(TextStream& stream) {
  WriteChar(stream, 13);
  WriteChar(stream, 10);
}

void EndWrite(TextStream& stream) { EndStatement(stream, true); }

char ReadChar(TextStream& stream) {
  if (Pending()) return EndOfFileChar;
  if (stream.Mode != StreamMode::Input) {
    SetIoCode(WrongModeCode(stream, false));
    return EndOfFileChar;
  }
  if (stream.BufPos >= stream.BufEnd) {
    Report(RunHook(stream.TransferHook, stream));
    if (Pending()) return EndOfFileChar;
  }
  // Still at the end (or a driver's end past the buffer): end of file, nothing taken.
  if (stream.BufPos >= std::min(stream.BufEnd, Capacity(stream))) return EndOfFileChar;
  return stream.BufPtr[stream.BufPos++];
}

std::string ReadLineText(TextStream& stream) {
  std::string line;
  for (;;) {
    const char ch = ReadChar(stream);
    if (ch == EndOfFileChar || ch == 10 || Pending()) break;
    if (ch == 13) {
      // The line feed is taken only from what is buffered: asking for more would make
      // the driver read a whole new line.
      if (stream.BufPos < stream.BufEnd && stream.BufPtr[stream.BufPos] == 10) ++stream.BufPos;
      break;
    }
    line += ch;
  }
  return line;
}

void EndRead(TextStream& stream) { EndStatement(stream, false); }
