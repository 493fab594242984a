// Cursor placement, clearing, and the glyph driver that draws characters from the
// console's own font straight into the planes (the monitor has no arrows to draw).
#include "console/console.h"
#include "console/monitor_fields.h"
#include "platform/font/glyph_font.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"

namespace {

constexpr char Esc = 27;
constexpr uint8_t ScreenColumns = 80;
constexpr uint8_t ScreenRows = 25;
constexpr uint16_t InputNotAllowed = 5;
constexpr uint8_t ClearLines[9] = {};
constexpr uint8_t SetLines[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Bell, cursor left, line feed and carriage return are the monitor's to act on.
bool IsGlyphOutputCode(uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

// One plane set's nine scan lines of the cell, through the set's selector and segment.
void FillCell(uint16_t selectorField, uint8_t low, uint16_t cell, const uint8_t (&lines)[9]) {
  const uint8_t selector = MonitorByte(selectorField);
  if (selector == EmptyPlaneSelector) return;
  PortOut(VideoControlPort, uint8_t(selector | low));
  const uint16_t segment = MonitorWordAt(uint16_t(selectorField + 1));
  for (uint16_t k = 0; k < GlyphHeight; ++k)
    PokeByte(segment, uint16_t(cell + TextLineOffset(0, k)), lines[k]);
}

}  // namespace

void MoveCursor(uint8_t column, uint8_t row) {
  if (column == 0 || row == 0) return;
  const ConsoleWindowRect& window = Console.ConsoleWindow;
  const uint8_t c = uint8_t(column + window.Left - 1);
  const uint8_t r = uint8_t(row + window.Top - 1);
  if (c > window.Right || r > window.Bottom) return;
  const char sequence[] = {Esc, 'Y', char(32 + r), char(32 + c)};
  MonitorWrite(std::string_view(sequence, sizeof sequence));
}

uint8_t CursorColumn() {
  return uint8_t(MonitorByte(MonCursorColumn) + 1 - Console.ConsoleWindow.Left);
}

uint8_t CursorRow() { return uint8_t(MonitorByte(MonCursorRow) + 1 - Console.ConsoleWindow.Top); }

void ClearScreen() {
  // ESC E leaves the 25th line alone, so that line is erased first.
  if (Console.StatusLineOn) MonitorWrite(EraseStatusLine);
  MonitorWrite(ClearRows);
}

void ClearLineEnd() { MonitorWrite("\x1BK"); }
void DeleteLine() { MonitorWrite("\x1BM"); }

void AssignGlyphOutput(TextStream& stream) { AssignTextDriver(stream, OpenGlyphStream); }

uint16_t OpenGlyphStream(TextStream& stream) {
  stream.CloseHook = IgnoreClose;
  if (stream.Mode == StreamMode::Input) return InputNotAllowed;
  stream.Mode = StreamMode::Output;
  stream.TransferHook = WriteGlyphs;
  stream.FlushHook = WriteGlyphs;
  return 0;
}

uint16_t WriteGlyphs(TextStream& stream) {
  for (uint16_t i = 0; i < stream.BufPos; ++i) {
    const uint8_t ch = uint8_t(stream.BufPtr[i]);
    if (IsGlyphOutputCode(ch))
      MonitorPutChar(ch);
    else
      DrawGlyph(ch);
  }
  stream.BufPos = 0;
  // The monitor's own cursor follows the column that DrawGlyph advanced.
  MoveCursor(CursorColumn(), CursorRow());
  return 0;
}

void DrawGlyph(uint8_t ch) {
  const uint16_t data = MonitorSegment();
  const uint8_t column = PeekByte(data, MonCursorColumn);
  const uint8_t row = PeekByte(data, MonCursorRow);
  PokeByte(data, MonCursorColumn, uint8_t(column + 1));
  // Past the last column (or below the last row) there is no cell of this row to draw:
  // the character is dropped rather than spilling into the next row or the hidden lines.
  if (column >= ScreenColumns || row >= ScreenRows) return;
  const uint16_t cell = TextLineOffset(row, 0, column);

  const uint8_t port = PortIn(VideoControlPort);
  const uint8_t low = port & 0x0F;

  if (MonitorByte(MonNoBackground) == 0) {
    FillCell(MonClearPlanes, low, cell, ClearLines);
    FillCell(MonSetPlanes, low, cell, SetLines);
  }

  const uint16_t mask = MonitorWordAt(MonGlyphMask);
  uint8_t glyph[9], inverse[9];
  for (int k = 0; k < GlyphHeight; ++k) {
    const uint8_t maskByte = k % 2 ? uint8_t(mask >> 8) : uint8_t(mask);
    glyph[k] = uint8_t(GlyphFont[ch * GlyphHeight + k] ^ maskByte);
    inverse[k] = uint8_t(GlyphFont[ch * GlyphHeight + k] ^ uint8_t(~maskByte));
  }
  FillCell(MonInverseGlyphPlanes, low, cell, inverse);
  FillCell(MonGlyphPlanes, low, cell, glyph);

  PortOut(VideoControlPort, low);
  PokeByte(GreenSegment, uint16_t(cell + HiddenCharacterLine), ch);
  PokeByte(GreenSegment, uint16_t(cell + HiddenAttributeLine),
           uint8_t(MonitorByte(MonAttribute) | ((mask >> 8) & 0x80)));
  PortOut(VideoControlPort, port);
}
