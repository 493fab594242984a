// The line editor behind the console's standard input: one line typed and edited on the
// screen, handed to the reader when Enter is pressed.
#include <cstring>

#include "console/console.h"
#include "console/monitor_fields.h"
#include "platform/monitor.h"

namespace {

constexpr uint8_t Bell = 7, Backspace = 8, Enter = 13, LineFeed = 10, Escape = 27;
constexpr uint8_t LeftKey = 75, RightKey = 77, InsertKey = 82, DeleteKey = 83;

void SaveCursor() { MonitorWrite("\x1Bj"); }
void RestoreCursor() { MonitorWrite("\x1Bk"); }

void SendRange(const char* buffer, int from, int to) {  // buffer[from .. to - 1]
  for (int i = from; i < to; ++i) MonitorPutChar(uint8_t(buffer[i]));
}

// The columns left from the cursor to the end of the screen line, within the buffer's room
// for a line end. A line started at column 80 or beyond has no columns left: its limit is
// 0, so only Enter, Escape and the editing keys act.
uint8_t LineLimitAt(uint8_t cursorColumn, uint16_t bufferSize) {
  const int columnsLeft = int(Console.ConsoleWindow.Right) - int(cursorColumn) + 1;
  int limit = columnsLeft > 0 ? columnsLeft : 0;
  if (int(bufferSize) - 2 < limit) limit = int(bufferSize) - 2;
  return uint8_t(limit);
}

}  // namespace

uint16_t ConsoleLineEditor(TextStream& stream) {
  Console.LineLimit = LineLimitAt(MonitorByte(MonCursorColumn), stream.BufSize);
  char* buffer = stream.BufPtr;
  int length = 0, position = 0;
  uint8_t key = 0;
  Console.InsertMode = true;
  BlockCursor();

  while (key != Enter) {
    key = ReadKeyCode();
    if (key == Escape) {
      // The line is given up; what was typed stays on the screen.
      length = 0;
      key = Enter;
    }
    if (key == 0) {
      switch (ReadKeyCode()) {
        case LeftKey:
          if (position > 0) {
            MonitorWrite(
                "\x1B"
                "D");
            --position;
          }
          break;
        case RightKey:
          if (position < length) {
            MonitorWrite(
                "\x1B"
                "C");
            ++position;
          }
          break;
        case InsertKey:
          Console.InsertMode = !Console.InsertMode;
          if (Console.InsertMode)
            BlockCursor();
          else
            LineCursor();
          break;
        case DeleteKey:
          if (position < length) {
            buffer[length] = ' ';
            std::memmove(buffer + position, buffer + position + 1, size_t(length - position));
            SaveCursor();
            SendRange(buffer, position, length + 1);
            RestoreCursor();
            --length;
          }
          break;
        default: MonitorPutChar(Bell); break;
      }
    } else if (key == Enter) {
      buffer[length] = char(Enter);
      buffer[length + 1] = char(LineFeed);
      length += 2;
    } else if (key >= 32 && key <= 126) {
      if (position < length && !Console.InsertMode) {
        buffer[position] = char(key);
        MonitorPutChar(key);
        ++position;
      } else if (length >= Console.LineLimit) {
        MonitorPutChar(Bell);
      } else if (position == length) {
        buffer[length] = char(key);
        ++length;
        MonitorPutChar(key);
        ++position;
      } else {
        std::memmove(buffer + position + 1, buffer + position, size_t(length - position));
        buffer[position] = char(key);
        ++length;
        MonitorPutChar(key);
        ++position;
        SaveCursor();
        SendRange(buffer, position, length);
        RestoreCursor();
      }
    } else if (key == Backspace) {
      if (position == 0) {
        MonitorPutChar(Bell);
      } else if (position == length) {
        MonitorWrite("\b \b");
        --length;
        --position;
      } else {
        --position;
        buffer[length] = ' ';
        std::memmove(buffer + position, buffer + position + 1, size_t(length - position));
        MonitorWrite("\b\x1Bj");
        SendRange(buffer, position, length + 1);
        RestoreCursor();
        --length;
      }
    } else {
      MonitorPutChar(Bell);
    }
  }

  stream.BufPos = 0;
  stream.BufEnd = uint16_t(length);
  return 0;
}

uint16_t FinishInputLine(TextStream& stream) {
  // Read to its end: move the screen's cursor below the line that was typed.
  if (stream.BufPos == stream.BufEnd) WriteLn();
  return 0;
}
