#include "platform/monitor.h"

#include <algorithm>
#include <cstring>

#include "platform/font/glyph_font.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"

MonitorState Monitor;

namespace {

// The data area sits in low RAM just above the interrupt vectors, far below the planes.
constexpr uint16_t DataAreaSegment = 0x0050;
constexpr uint16_t DataAreaBytes = 768;

// The attribute stored for a cell in normal video; reverse video would add bit 7 through
// the glyph mask's high byte.
constexpr uint8_t NormalAttribute = 0x00;

constexpr int Columns = 80;
constexpr int StatusRow = 24;  // the 25th line: never scrolls, ESC E leaves it alone
constexpr int LastScrollRow = 23;
constexpr uint8_t Escape = 27;

// EscapeState: Idle, AfterEscape, or the letter of a sequence with arguments awaiting its
// first argument byte; the letter with bit 7 set awaits the second.
constexpr uint8_t Idle = 0, AfterEscape = 1, SecondArgument = 0x80;

uint8_t DataByte(uint16_t field) { return PeekByte(MonitorDataSegment(), field); }
void SetDataByte(uint16_t field, uint8_t value) { PokeByte(MonitorDataSegment(), field, value); }

// ColorIndex plane bits to a PlaneSelector and the segment of one plane of the set.
void StoreSelector(uint16_t field, uint8_t planes) {
  uint8_t selector = EmptyPlaneSelector;
  if (planes & (1u << PlaneBlue)) selector &= ~0x40;
  if (planes & (1u << PlaneGreen)) selector &= ~0x20;
  if (planes & (1u << PlaneRed)) selector &= ~0x10;
  // The set's first plane in ColorIndex order; the empty set's segment is never used.
  const uint16_t segment = planes & (1u << PlaneBlue)  ? BlueSegment
                           : planes & (1u << PlaneRed) ? RedSegment
                           : planes                    ? GreenSegment
                                                       : BlueSegment;
  SetDataByte(field, selector);
  PokeWord(MonitorDataSegment(), uint16_t(field + 1), segment);
}

void StoreColours(uint8_t fg, uint8_t bg) {
  fg &= 7;
  bg &= 7;
  SetDataByte(MonForeground, fg);
  SetDataByte(MonBackground, bg);
  StoreSelector(MonClearPlanes, uint8_t(~(fg | bg) & 7));
  StoreSelector(MonSetPlanes, uint8_t(fg & bg));
  StoreSelector(MonGlyphPlanes, uint8_t(fg & ~bg & 7));
  StoreSelector(MonInverseGlyphPlanes, uint8_t(bg & ~fg & 7));
}

// The monitor programs the video board itself for its drawing, so it writes the selected
// field's planes directly, whatever the program left in VideoControlPort.
uint8_t* PlaneAt(int plane, uint32_t offset) {
  return &Video.Planes[Video.ActiveField][plane][offset];
}

// A cell whole: nine lines of background, a space with no attribute in the hidden lines.
void ClearCells(int row, int fromColumn, int toColumn) {
  if (fromColumn >= toColumn) return;
  const uint8_t bg = DataByte(MonBackground) & 7;
  const uint32_t start = uint32_t(row) * RowBytes + uint32_t(fromColumn);
  const size_t cells = size_t(toColumn - fromColumn);
  // A scan line at a time: the cells of a row lie side by side in each line. A whole row,
  // the usual case (every clear of the screen), in lines of a size known here.
  for (int plane = 0; plane < 3; ++plane) {
    const uint8_t fill = (bg >> plane) & 1 ? 0xFF : 0x00;
    uint8_t* const first = PlaneAt(plane, start);
    if (cells == Columns)
      for (uint32_t k = 0; k < GlyphHeight; ++k) std::memset(first + k * LineBytes, fill, Columns);
    else
      for (uint32_t k = 0; k < GlyphHeight; ++k) std::memset(first + k * LineBytes, fill, cells);
  }
  std::memset(PlaneAt(PlaneGreen, start + HiddenCharacterLine), ' ', cells);
  std::memset(PlaneAt(PlaneGreen, start + HiddenAttributeLine), 0, cells);
}

// Rows fromRow+1 .. 23 move up one, hidden lines with them; row 23 becomes blank.
void ScrollUpFrom(int fromRow) {
  for (int plane = 0; plane < 3; ++plane) {
    uint8_t* base = PlaneAt(plane, 0);
    std::memmove(base + TextLineOffset(uint32_t(fromRow), 0),
                 base + TextLineOffset(uint32_t(fromRow + 1), 0),
                 uint32_t(LastScrollRow - fromRow) * RowBytes);
  }
  ClearCells(LastScrollRow, 0, Columns);
}

void DrawCell(int row, int col, uint8_t ch) {
  const uint8_t fg = DataByte(MonForeground) & 7, bg = DataByte(MonBackground) & 7;
  const bool noBackground = DataByte(MonNoBackground) != 0;
  const uint16_t mask = PeekWord(MonitorDataSegment(), MonGlyphMask);
  const uint32_t cell = TextLineOffset(uint32_t(row), 0, uint32_t(col));
  const uint8_t* glyph = &GlyphFont[ch * GlyphHeight];
  uint8_t shapes[GlyphHeight];
  for (int k = 0; k < GlyphHeight; ++k)
    shapes[k] = uint8_t(glyph[k] ^ (k % 2 ? uint8_t(mask >> 8) : uint8_t(mask)));
  for (int plane = 0; plane < 3; ++plane) {
    const bool inFg = (fg >> plane) & 1, inBg = (bg >> plane) & 1;
    if (inFg == inBg && noBackground) continue;
    // The shape where only the foreground has the plane, its inverse where only the
    // background has it, all set or all clear where both or neither have it.
    const uint8_t keep = inFg != inBg ? 0xFF : 0x00, flip = inBg ? 0xFF : 0x00;
    uint8_t* const first = PlaneAt(plane, cell);
    for (int k = 0; k < GlyphHeight; ++k)
      first[TextLineOffset(0, uint32_t(k))] = uint8_t((shapes[k] & keep) ^ flip);
  }
  *PlaneAt(PlaneGreen, cell + HiddenCharacterLine) = ch;
  *PlaneAt(PlaneGreen, cell + HiddenAttributeLine) =
      uint8_t(DataByte(MonAttribute) | ((mask >> 8) & 0x80));
}

struct Cursor {
  int Column;  // 0..80; 80 = past the last column, wrapping before the next character
  int Row;     // 0..24
};

// The program may leave anything in the fields (DrawGlyph advances the column unchecked);
// the monitor works from the nearest position on the screen.
Cursor ReadCursor() {
  return Cursor{std::min<int>(DataByte(MonCursorColumn), Columns),
                std::min<int>(DataByte(MonCursorRow), StatusRow)};
}

void WriteCursor(const Cursor& cursor) {
  SetDataByte(MonCursorColumn, uint8_t(cursor.Column));
  SetDataByte(MonCursorRow, uint8_t(cursor.Row));
}

void LineFeed(Cursor& cursor) {
  // On the 25th line a line feed does nothing.
  if (cursor.Row < LastScrollRow) {
    ++cursor.Row;
  } else if (cursor.Row == LastScrollRow) {
    ScrollUpFrom(0);
  }
}

// The cursor rests past the last column after the 80th character, and wraps (carriage
// return and line feed) only when another character comes, as the Z-19 does with wrap on;
// so a full line written on row 24 or the 25th line does not scroll the screen.
void PutPrintable(Cursor& cursor, uint8_t ch) {
  if (cursor.Column >= Columns) {
    cursor.Column = 0;
    LineFeed(cursor);
  }
  DrawCell(cursor.Row, cursor.Column, ch);
  ++cursor.Column;
}

void CursorLeft(Cursor& cursor) {
  if (cursor.Column > 0) --cursor.Column;
}

void SetMode(uint8_t letter, uint8_t mode) {
  const bool set = letter == 'x';
  switch (mode) {
    case '1': Monitor.StatusLineEnabled = set; break;
    case '4': Monitor.BlockCursor = set; break;
    case '5': Monitor.CursorVisible = !set; break;
    case '?': Monitor.ModeQuery = letter; break;
    default: break;  // modes the stand-in cannot act on are accepted and ignored
  }
}

// ESC Y: a row code off the screen (or the 25th line while it is off) keeps the row; a
// column code past the end goes to the last column.
void MoveTo(Cursor& cursor, uint8_t rowCode, uint8_t columnCode) {
  const int row = rowCode - 32, col = columnCode - 32;
  const int lastRow = Monitor.StatusLineEnabled ? StatusRow : LastScrollRow;
  if (row >= 0 && row <= lastRow) cursor.Row = row;
  if (col >= 0) cursor.Column = std::min(col, Columns - 1);
}

void SetColours(uint8_t fgCode, uint8_t bgCode) {
  uint8_t fg = DataByte(MonForeground), bg = DataByte(MonBackground);
  if (fgCode >= '0' && fgCode <= '7') fg = uint8_t(fgCode - '0');
  if (bgCode >= '0' && bgCode <= '7') bg = uint8_t(bgCode - '0');
  StoreColours(fg, bg);
}

void EscapeCommand(Cursor& cursor, uint8_t letter) {
  switch (letter) {
    case 'E':
      for (int row = 0; row <= LastScrollRow; ++row) ClearCells(row, 0, Columns);
      cursor = Cursor{0, 0};
      break;
    case 'K':
      if (cursor.Column < Columns) ClearCells(cursor.Row, cursor.Column, Columns);
      break;
    case 'M':
      // The 25th line is erased alone; rows 1-24 never move for it.
      if (cursor.Row == StatusRow) {
        ClearCells(StatusRow, 0, Columns);
      } else {
        ScrollUpFrom(cursor.Row);
      }
      cursor.Column = 0;
      break;
    case 'j':
      Monitor.SavedColumn = uint8_t(cursor.Column);
      Monitor.SavedRow = uint8_t(cursor.Row);
      break;
    case 'k': cursor = Cursor{Monitor.SavedColumn, Monitor.SavedRow}; break;
    case 'C':
      if (cursor.Column < Columns - 1) ++cursor.Column;
      break;
    case 'D': CursorLeft(cursor); break;
    case 'q':
      SetDataByte(MonAttribute, NormalAttribute);
      PokeWord(MonitorDataSegment(), MonGlyphMask, 0);
      break;
    default: break;  // unknown: swallowed with its ESC
  }
}

void Interpret(Cursor& cursor, uint8_t ch) {
  const uint8_t state = Monitor.EscapeState;
  if (state == Idle) {
    if (ch >= 32 && ch <= 126) return PutPrintable(cursor, ch);
    switch (ch) {
      case 7:
        ++Monitor.BellCount;
        if (Host.Bell) Host.Bell();
        break;
      case 8: CursorLeft(cursor); break;
      case 10: LineFeed(cursor); break;
      case 13: cursor.Column = 0; break;
      case Escape: Monitor.EscapeState = AfterEscape; break;
      default: break;  // other control codes and bytes above 126 show nothing
    }
    return;
  }
  Monitor.EscapeState = Idle;
  if (state == AfterEscape) {
    const bool takesArguments = ch == 'Y' || ch == 'm' || ch == 'x' || ch == 'y';
    if (takesArguments) {
      Monitor.EscapeState = ch;
    } else {
      EscapeCommand(cursor, ch);
    }
    return;
  }
  const uint8_t letter = state & ~SecondArgument;
  if (letter == 'x' || letter == 'y') return SetMode(letter, ch);
  if (!(state & SecondArgument)) {
    Monitor.EscapeBytes[0] = ch;
    Monitor.EscapeState = state | SecondArgument;
    return;
  }
  Monitor.EscapeBytes[1] = ch;
  if (letter == 'Y') {
    MoveTo(cursor, Monitor.EscapeBytes[0], ch);
  } else {
    SetColours(Monitor.EscapeBytes[0], ch);
  }
}

}  // namespace

uint16_t MonitorDataSegment() { return PeekWord(0, MonitorDataPointer); }

void MonitorReset(uint8_t foreground, uint8_t background, bool interlaceAvailable) {
  PokeWord(0, MonitorDataPointer, DataAreaSegment);
  std::memset(&Memory.Ram[LinearAddress(DataAreaSegment, 0)], 0, DataAreaBytes);
  Monitor.DataSegment = DataAreaSegment;
  Monitor.EscapeState = Idle;
  Monitor.EscapeBytes[0] = Monitor.EscapeBytes[1] = 0;
  Monitor.StatusLineEnabled = false;
  Monitor.CursorVisible = true;
  Monitor.BlockCursor = false;
  Monitor.ModeQuery = 0;
  Monitor.SavedColumn = Monitor.SavedRow = 0;
  Monitor.BellCount = 0;
  Monitor.RecordOutput = false;
  Monitor.Recorded.clear();
  WriteCursor(Cursor{0, 0});
  StoreColours(foreground, background);
  SetDataByte(MonAttribute, NormalAttribute);
  SetDataByte(MonNoBackground, 0);
  PokeWord(DataAreaSegment, MonGlyphMask, 0);
  SetDataByte(MonInterlaceFlag, interlaceAvailable ? 1 : 0);
}

void MonitorPutText(std::string_view text) {
  for (char ch : text) MonitorPutChar(uint8_t(ch));
}

void MonitorPutChar(uint8_t ch) {
  if (Monitor.RecordOutput) Monitor.Recorded.push_back(char(ch));
  const Cursor before = ReadCursor();
  Cursor cursor = before;
  Interpret(cursor, ch);
  // Leave the fields as the program left them unless the cursor really moved.
  if (cursor.Column != before.Column || cursor.Row != before.Row) WriteCursor(cursor);
  // Cursor, modes or cells may have changed: tell the front-ends to look again.
  ++Video.Generation;
}
