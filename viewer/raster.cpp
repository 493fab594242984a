// Raster placement: where each decoded pixel lands on the normal or interlaced display.
#include "viewer/raster.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "viewer/gif_reader.h"

RasterState Raster;

namespace {

constexpr uint8_t InterlaceRegister = 8;
constexpr uint16_t LastNormalRow = 225;      // rows above it cannot be seen on 225 lines
constexpr uint16_t LastInterlacedRow = 512;  // nor above this on 450 lines
constexpr uint16_t LastRow = 65535;

// First row and step of each pass of the four-pass row order.
constexpr uint8_t PassStart[4] = {0, 4, 2, 1};
constexpr uint8_t PassStep[4] = {8, 8, 4, 2};

// Next row of the image. Rows are summed in 32 bits: a row past 65535 (an image that tall
// in the four-pass order) ends its pass rather than wrapping back to the top, and rows
// beyond the last go on to later rows but never past 65535.
void AdvanceRow() {
  if (!Reader.ImageInterlaced) {
    if (Raster.RasterY < LastRow) ++Raster.RasterY;
    return;
  }
  uint32_t row = uint32_t(Raster.RasterY) + PassStep[Raster.InterlacePass];
  // At most three passes are passed over.
  while (Raster.InterlacePass < 3 && row >= Reader.ImageHeight) {
    ++Raster.InterlacePass;
    row = PassStart[Raster.InterlacePass];
  }
  Raster.RasterY = uint16_t(std::min<uint32_t>(row, LastRow));
}

// Whether the pixels of row y are left out: rows beyond the image's last (a stream may
// hold more pixels than the image, in either row order), odd rows of a halved picture, and
// rows no display line can show.
bool RowSkipped(uint16_t y) {
  if (y >= Reader.ImageHeight) return true;
  if (Raster.HalveHeight) return (y & 1) != 0;
  if (!Raster.UseInterlace) return y > LastNormalRow;
  return y > LastInterlacedRow;
}

constexpr uint32_t ScreenColumns = 640;
constexpr uint32_t ScreenLines = 225;

// Eight ColorIndex bytes (the leftmost lowest) to the byte of one plane.
inline uint8_t PlaneBits(uint64_t colours, int plane) {
  return uint8_t((((colours >> plane) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

// Where a pixel is placed: values x0..x1-1 of the current row (image row RasterY), which
// starts at pixels. The row goes to line y of the normal display, line y / 2 with the
// height halved, or line y / 2 of the field of y's parity on the interlaced display; value
// x to column x, x / 2 with the width halved (the odd one of two kept), or columns 2x and
// 2x + 1 doubled; each value through ColorMap. Lines and columns beyond the screen are
// clipped.
void PlaceRange(const uint8_t* pixels, uint32_t x0, uint32_t x1) {
  if (x1 <= x0 || !Raster.RowDrawn) return;
  const uint32_t y = Raster.RasterY;
  if (Raster.UseInterlace) SelectFieldOf(y);
  const uint32_t line = Raster.UseInterlace ? y / 2 : (Raster.HalveHeight ? y >> 1 : y);
  if (line >= ScreenLines) return;

  // Colours by screen column, columns cs..ce-1 set.
  alignas(8) uint8_t colours[ScreenColumns] = {};
  const uint8_t* map = Reader.ColorMap;
  uint32_t cs, ce;
  if (Raster.DoubleWidth) {  // at most 320 values: columns up to 639
    cs = 2 * x0;
    ce = std::min(2 * x1, ScreenColumns);
    for (uint32_t x = x0; x < x1 && 2 * x + 1 < ScreenColumns; ++x)
      colours[2 * x] = colours[2 * x + 1] = map[pixels[x]];
  } else if (Raster.HalveWidth) {
    cs = x0 >> 1;
    ce = std::min((x1 - 1) / 2 + 1, ScreenColumns);
    for (uint32_t c = cs; c < ce; ++c) colours[c] = map[pixels[2 * c + 1 < x1 ? 2 * c + 1 : 2 * c]];
  } else {
    cs = x0;
    ce = std::min(x1, ScreenColumns);
    for (uint32_t c = cs; c < ce; ++c) colours[c] = map[pixels[c]];
  }
  if (cs >= ce) return;

  const uint16_t offset = PlaneOffset(0, line);
  auto& field = Video.Planes[Video.ActiveField];
  uint8_t* planes[3] = {&field[PlaneBlue][offset], &field[PlaneRed][offset],
                        &field[PlaneGreen][offset]};
  for (uint32_t b = cs >> 3; b <= (ce - 1) >> 3; ++b) {
    uint64_t eight;
    std::memcpy(&eight, &colours[b * 8], 8);
    const uint32_t lo = std::max(cs, b * 8) - b * 8, hi = std::min(ce, b * 8 + 8) - b * 8;
    const uint8_t mask = uint8_t((0xFFu >> lo) & (0xFFu << (8 - hi)));
    for (int plane = 0; plane < 3; ++plane) {
      const uint8_t bits = PlaneBits(eight, plane);
      uint8_t& byte = planes[plane][b];
      byte = mask == 0xFF ? bits : uint8_t((byte & ~mask) | (bits & mask));
    }
  }
  ++Video.Generation;
}

// An image without width or height has no place for any pixel.
bool ImageHasPlace() { return Reader.ImageWidth != 0 && Reader.ImageHeight != 0; }

}  // namespace

void RasterReset() {
  Raster = RasterState{};
  Raster.EvenFieldSelected = true;
}

void RestartRaster() {
  Raster.RasterX = 0;
  Raster.RasterY = 0;
  Raster.InterlacePass = 0;
}

void ResetPlacement() {
  Raster.HalveHeight = false;
  Raster.HalveWidth = false;
  Raster.UseInterlace = false;
  Raster.DoubleWidth = false;
  Raster.SkipPixel = false;
  Raster.EvenFieldSelected = true;
}

void ChoosePlacement(bool useInterlace, bool halveHeight, bool halveWidth, bool doubleWidth) {
  Raster.UseInterlace = useInterlace;
  Raster.HalveHeight = halveHeight;
  Raster.HalveWidth = halveWidth;
  Raster.DoubleWidth = doubleWidth;
}

void SelectFieldOf(uint32_t y) {
  const bool even = (y & 1) == 0;
  if (even == Raster.EvenFieldSelected) return;
  ToggleFieldPage();
  Raster.EvenFieldSelected = even;
}

void StartDrawing() {
  ClearScreen();
  // The interlaced display shows both fields: the odd one is cleared too, and the even one
  // is selected again.
  if (Raster.UseInterlace) {
    ToggleFieldPage();
    ClearScreen();
    ToggleFieldPage();
  }
  CursorOff();
  if (Raster.UseInterlace) InterlaceOn();
}

void LeaveInterlacedView() {
  if (!Raster.UseInterlace) return;
  // Clear the odd field first, then the even one, which stays selected.
  if (Raster.EvenFieldSelected) ToggleFieldPage();
  ClearScreen();
  ToggleFieldPage();
  ClearScreen();
  InterlaceOff();
  Raster.EvenFieldSelected = true;
}

uint32_t StartRows(const uint8_t* output) {
  Raster.Row = output;
  Raster.RowEnd = output;
  Raster.RowPlaced = 0;
  Raster.RowDrawn = !Raster.SkipPixel && ImageHasPlace();
  // Nothing of an image without place is ever drawn: its values are let go as they come.
  Raster.RowWidth = ImageHasPlace() ? Reader.ImageWidth : 1;
  Video.FinishWrites = PlaceRowSoFar;
  return Raster.RowWidth;
}

uint32_t PlaceRowsTo(const uint8_t* end) {
  Raster.RowEnd = end;
  const uint32_t width = Raster.RowWidth;
  if (!ImageHasPlace()) {
    Raster.Row = end;
    return width;
  }
  // Each pass takes a whole row of the values written.
  while (uint32_t(end - Raster.Row) >= width) {
    PlaceRange(Raster.Row, Raster.RowPlaced, width);
    Raster.RowPlaced = 0;
    Raster.Row += width;
    AdvanceRow();
    Raster.RowDrawn = !RowSkipped(Raster.RasterY);
  }
  return width - uint32_t(end - Raster.Row);
}

void PlaceRowSoFar() {
  const uint32_t fill = uint32_t(Raster.RowEnd - Raster.Row);
  PlaceRange(Raster.Row, Raster.RowPlaced, fill);
  Raster.RowPlaced = fill;
}

void MoveRows(uint32_t back) {
  Raster.Row -= back;
  Raster.RowEnd -= back;
}

void EndRows() {
  PlaceRowSoFar();
  Video.FinishWrites = nullptr;
  Raster.RasterX = uint16_t(Raster.RowEnd - Raster.Row);
  Raster.SkipPixel = !Raster.RowDrawn;
}

void InterlaceOn() {
  PortOut(CrtcIndexPort, InterlaceRegister);
  PortOut(CrtcDataPort, 1);
}

void InterlaceOff() {
  PortOut(CrtcIndexPort, InterlaceRegister);
  PortOut(CrtcDataPort, 0);
}
