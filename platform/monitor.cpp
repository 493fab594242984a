#include "platform/monitor.h"

#include <algorithm>
#include <bit>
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

// Rows the monitor knows blank need no clearing again: a blank row (every shown byte the
// background, every hidden byte a space with no attribute) holds exactly what a clear would
// write. The knowledge lasts while the display generation shows no writer but the monitor.
void ForgetBlankRows() { Monitor.BlankRows[EvenField] = Monitor.BlankRows[OddField] = 0; }

// The data area in plain RAM, when it lies there whole and clear of the pointer to it: its
// fields are then read and written in place for the rest of the call, since nothing the
// monitor does can move it. Anywhere else (the program may point 0000:03FE into the planes,
// or over the pointer itself) every use goes through the address space and reads the
// pointer again.
uint8_t* DirectDataArea() {
  const uint32_t start = uint32_t(MonitorDataSegment()) << 4, end = start + DataAreaBytes;
  const bool inRam = end <= 0xC0000 || (start >= 0xF0000 && end <= AddressSpaceBytes);
  const bool clearOfPointer = end <= MonitorDataPointer || start >= MonitorDataPointer + 2u;
  return inRam && clearOfPointer ? &Memory.Ram[start] : nullptr;
}

uint8_t DataByte(uint16_t field) {
  return Monitor.Fields ? Monitor.Fields[field] : PeekByte(MonitorDataSegment(), field);
}
void SetDataByte(uint16_t field, uint8_t value) {
  if (Monitor.Fields) {
    Monitor.Fields[field] = value;
    return;
  }
  PokeByte(MonitorDataSegment(), field, value);
  ForgetBlankRows();  // the field may lie in a plane
}
uint16_t DataWord(uint16_t field) {
  return uint16_t(DataByte(field) | DataByte(uint16_t(field + 1)) << 8);
}
void SetDataWord(uint16_t field, uint16_t value) {
  SetDataByte(field, uint8_t(value));
  SetDataByte(uint16_t(field + 1), uint8_t(value >> 8));
}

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
  SetDataWord(uint16_t(field + 1), segment);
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

// At every way in (and back from the host): anyone else may have written the planes since.
void CheckGeneration() {
  if (Video.Generation != Monitor.KnownGeneration) ForgetBlankRows();
  Monitor.KnownGeneration = Video.Generation;
}

// The monitor's own change, shown to the front-ends.
void AdvanceGeneration(uint64_t changes) {
  Video.Generation += changes;
  Monitor.KnownGeneration = Video.Generation;
}

bool KnownBlank(int row, uint8_t bg) {
  const int field = Video.ActiveField;
  return (Monitor.BlankRows[field] >> row & 1) && Monitor.BlankColour[field][row] == bg;
}

// A cell whole: nine lines of background, a space with no attribute in the hidden lines.
void ClearCells(int row, int fromColumn, int toColumn) {
  if (fromColumn >= toColumn) return;
  const uint8_t bg = DataByte(MonBackground) & 7;
  if (KnownBlank(row, bg)) return;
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
  if (cells == Columns) {
    Monitor.BlankRows[Video.ActiveField] |= 1u << row;
    Monitor.BlankColour[Video.ActiveField][row] = bg;
  }
}

// Rows fromRow+1 .. 23 move up one, hidden lines with them; row 23 becomes blank.
void ScrollUpFrom(int fromRow) {
  for (int plane = 0; plane < 3; ++plane) {
    uint8_t* base = PlaneAt(plane, 0);
    std::memmove(base + TextLineOffset(uint32_t(fromRow), 0),
                 base + TextLineOffset(uint32_t(fromRow + 1), 0),
                 uint32_t(LastScrollRow - fromRow) * RowBytes);
  }
  // What is known of the rows moves with them.
  const int field = Video.ActiveField;
  uint32_t& blank = Monitor.BlankRows[field];
  const uint32_t moved = (1u << LastScrollRow) - (1u << fromRow);  // rows fromRow .. 22
  blank = (blank & ~moved) | ((blank >> 1) & moved);
  std::memmove(&Monitor.BlankColour[field][fromRow], &Monitor.BlankColour[field][fromRow + 1],
               size_t(LastScrollRow - fromRow));
  ClearCells(LastScrollRow, 0, Columns);
}

// What a cell is drawn with, worked out from the fields once for a run of characters. Each
// plane gets the glyph's shape where only the foreground has it, its inverse where only the
// background has it, all set or all clear where both or neither have it: the shape's bits
// kept, then flipped. The eight top lines of a cell go as one 64-bit word, line k in byte k.
struct CellStyle {
  uint64_t Keep[3], Flip[3];
  bool Written[3];     // a plane both colours share is left alone under MonNoBackground
  uint64_t Mask;       // the glyph mask over lines 0-7: low byte even lines, high byte odd
  uint8_t BottomMask;  // line 8's, an even line
  uint8_t Attribute;   // the hidden attribute byte
};

CellStyle StyleInForce() {
  const uint8_t fg = DataByte(MonForeground) & 7, bg = DataByte(MonBackground) & 7;
  const bool noBackground = DataByte(MonNoBackground) != 0;
  const uint16_t mask = DataWord(MonGlyphMask);
  constexpr uint64_t EvenLines = 0x0001000100010001ull;  // a byte times this: in lines 0, 2, 4, 6
  CellStyle style{};
  style.Mask =
      uint64_t(uint8_t(mask)) * EvenLines | uint64_t(uint8_t(mask >> 8)) * (EvenLines << 8);
  style.BottomMask = uint8_t(mask);
  style.Attribute = uint8_t(DataByte(MonAttribute) | ((mask >> 8) & 0x80));
  for (int plane = 0; plane < 3; ++plane) {
    const bool inFg = (fg >> plane) & 1, inBg = (bg >> plane) & 1;
    style.Written[plane] = !(inFg == inBg && noBackground);
    style.Keep[plane] = inFg != inBg ? ~0ull : 0;
    style.Flip[plane] = inBg ? ~0ull : 0;
  }
  return style;
}

// Line k of a glyph in byte k, lines 0-7.
uint64_t TopLines(const uint8_t* glyph) {
  uint64_t lines = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&lines, glyph, sizeof lines);
  } else {
    for (int k = 0; k < 8; ++k) lines |= uint64_t(glyph[k]) << (8 * k);
  }
  return lines;
}

void DrawCell(const CellStyle& style, int row, int col, uint8_t ch) {
  const uint32_t cell = TextLineOffset(uint32_t(row), 0, uint32_t(col));
  const uint8_t* glyph = &GlyphFont[ch * GlyphHeight];
  const uint64_t top = TopLines(glyph) ^ style.Mask;
  const uint8_t bottom = glyph[8] ^ style.BottomMask;
  // Plane bytes may alias anything: the cell is found once, before the first store.
  uint8_t* const first = &Video.Planes[Video.ActiveField][0][cell];
  for (int plane = 0; plane < 3; ++plane) {
    if (!style.Written[plane]) continue;
    const uint64_t keep = style.Keep[plane], flip = style.Flip[plane];
    const uint64_t lines = (top & keep) ^ flip;
    const uint32_t low = uint32_t(lines), high = uint32_t(lines >> 32);
    uint8_t* const p = first + plane * PlaneBytes;
    p[0 * LineBytes] = uint8_t(low);
    p[1 * LineBytes] = uint8_t(low >> 8);
    p[2 * LineBytes] = uint8_t(low >> 16);
    p[3 * LineBytes] = uint8_t(low >> 24);
    p[4 * LineBytes] = uint8_t(high);
    p[5 * LineBytes] = uint8_t(high >> 8);
    p[6 * LineBytes] = uint8_t(high >> 16);
    p[7 * LineBytes] = uint8_t(high >> 24);
    p[8 * LineBytes] = uint8_t((bottom & keep) ^ flip);
  }
  first[PlaneGreen * PlaneBytes + HiddenCharacterLine] = ch;
  first[PlaneGreen * PlaneBytes + HiddenAttributeLine] = style.Attribute;
  Monitor.BlankRows[Video.ActiveField] &= ~(1u << row);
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
void PutPrintable(Cursor& cursor, const CellStyle& style, uint8_t ch) {
  if (cursor.Column >= Columns) {
    cursor.Column = 0;
    LineFeed(cursor);
  }
  DrawCell(style, cursor.Row, cursor.Column, ch);
  ++cursor.Column;
}

bool IsPrintable(uint8_t ch) { return ch >= 32 && ch <= 126; }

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
      SetDataWord(MonGlyphMask, 0);
      break;
    default: break;  // unknown: swallowed with its ESC
  }
}

void Interpret(Cursor& cursor, uint8_t ch) {
  const uint8_t state = Monitor.EscapeState;
  if (state == Idle) {
    if (IsPrintable(ch)) return PutPrintable(cursor, StyleInForce(), ch);
    switch (ch) {
      case 7:
        ++Monitor.BellCount;
        if (Host.Bell) {
          Host.Bell();
          // The host may have changed anything.
          Monitor.Fields = DirectDataArea();
          CheckGeneration();
        }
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

// One byte of any kind, in any state of the parser.
void PutOne(uint8_t ch) {
  if (Monitor.RecordOutput) Monitor.Recorded.push_back(char(ch));
  const Cursor before = ReadCursor();
  Cursor cursor = before;
  Interpret(cursor, ch);
  // Leave the fields as the program left them unless the cursor really moved.
  if (cursor.Column != before.Column || cursor.Row != before.Row) WriteCursor(cursor);
  // Cursor, modes or cells may have changed: tell the front-ends to look again.
  AdvanceGeneration(1);
}

// Printable bytes while the parser is idle, with the data area in RAM: what they would do
// one by one, with the cursor read and written once and the fields decoded once (nothing
// in a run can change them; every character moves the cursor).
void PutPrintables(std::string_view run) {
  if (Monitor.RecordOutput) Monitor.Recorded.append(run);
  Cursor cursor = ReadCursor();
  const CellStyle style = StyleInForce();
  for (char ch : run) PutPrintable(cursor, style, uint8_t(ch));
  WriteCursor(cursor);
  AdvanceGeneration(run.size());
}

}  // namespace

uint16_t MonitorDataSegment() { return PeekWord(0, MonitorDataPointer); }

void MonitorReset(uint8_t foreground, uint8_t background, bool interlaceAvailable) {
  PokeWord(0, MonitorDataPointer, DataAreaSegment);
  std::memset(&Memory.Ram[LinearAddress(DataAreaSegment, 0)], 0, DataAreaBytes);
  Monitor.DataSegment = DataAreaSegment;
  Monitor.Fields = DirectDataArea();
  Monitor.EscapeState = Idle;
  Monitor.EscapeBytes[0] = Monitor.EscapeBytes[1] = 0;
  Monitor.StatusLineEnabled = false;
  Monitor.CursorVisible = true;
  Monitor.BlockCursor = false;
  Monitor.ModeQuery = 0;
  Monitor.SavedColumn = Monitor.SavedRow = 0;
  Monitor.BellCount = 0;
  Monitor.RecordOutput = false;
  ForgetBlankRows();
  Monitor.KnownGeneration = Video.Generation;
  Monitor.Recorded.clear();
  WriteCursor(Cursor{0, 0});
  StoreColours(foreground, background);
  SetDataByte(MonAttribute, NormalAttribute);
  SetDataByte(MonNoBackground, 0);
  SetDataWord(MonGlyphMask, 0);
  SetDataByte(MonInterlaceFlag, interlaceAvailable ? 1 : 0);
}

void MonitorPutText(std::string_view text) {
  CheckGeneration();
  size_t at = 0;
  while (at < text.size()) {
    Monitor.Fields = DirectDataArea();
    size_t end = at;
    if (Monitor.Fields && Monitor.EscapeState == Idle)
      while (end < text.size() && IsPrintable(uint8_t(text[end]))) ++end;
    if (end > at) {
      PutPrintables(text.substr(at, end - at));
      at = end;
    } else {
      PutOne(uint8_t(text[at++]));
    }
  }
}

void MonitorPutChar(uint8_t ch) {
  CheckGeneration();
  Monitor.Fields = DirectDataArea();
  PutOne(ch);
}
