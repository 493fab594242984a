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
// Coordinates above this have no place in PlotPoint's signed range: clipped alike.
constexpr uint32_t OffScreen = 32767;

// First row and step of each pass of the four-pass row order.
constexpr uint8_t PassStart[4] = {0, 4, 2, 1};
constexpr uint8_t PassStep[4] = {8, 8, 4, 2};

int16_t ScreenCoordinate(uint32_t value) { return int16_t(std::min(value, OffScreen)); }

void PlotAt(uint32_t x, uint32_t y, uint8_t colour) {
  if (Raster.UseInterlace)
    PlotInterlaced(uint16_t(std::min(x, OffScreen)), uint16_t(y), colour);
  else
    PlotPoint(ScreenCoordinate(x), ScreenCoordinate(y), colour);
}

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

// PlotIndex's skip rule for the pixels of row y.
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

// The field that shows a picture row of this parity, switched only when the parity changes
// from the row plotted last.
void SelectFieldOf(uint32_t row) {
  const bool even = (row & 1) == 0;
  if (even == Raster.EvenFieldSelected) return;
  ToggleFieldPage();
  Raster.EvenFieldSelected = even;
}

// Values x0..x1-1 of the row that starts at pixels, as PlotIndex would place them one by
// one: the field chosen by the row's parity, columns halved or doubled, clipped to the
// screen, the last of two values on one column kept.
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

bool ImageHasPlace() { return Reader.ImageWidth != 0 && Reader.ImageHeight != 0; }

}  // namespace

void RasterReset() {
  Raster = RasterState{};
  Raster.EvenFieldSelected = true;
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

void PlotIndex(uint8_t pixel) {
  uint32_t px = Raster.RasterX;  // 0..65535
  if (Raster.HalveWidth) px >>= 1;
  uint32_t py = Raster.RasterY;  // 0..65535
  if (Raster.HalveHeight) py >>= 1;
  if (Raster.DoubleWidth) px *= 2;  // 0..131070
  // An image without width or height has no place for any pixel.
  if (!Raster.SkipPixel && Reader.ImageWidth != 0 && Reader.ImageHeight != 0) {
    const uint8_t colour = Reader.ColorMap[pixel];
    PlotAt(px, py, colour);
    if (Raster.DoubleWidth) PlotAt(px + 1, py, colour);
  }

  ++Raster.RasterX;  // wraps only at width 0, after 65536 pixels
  if (Raster.RasterX == Reader.ImageWidth) {
    Raster.RasterX = 0;
    AdvanceRow();
  }

  // A stream may hold more pixels than the image: those beyond its last row are not drawn,
  // in either row order (the four-pass order only leaves the image in its last pass).
  if (Raster.RasterY >= Reader.ImageHeight)
    Raster.SkipPixel = true;
  else if (Raster.HalveHeight)
    Raster.SkipPixel = (Raster.RasterY & 1) != 0;
  else if (!Raster.UseInterlace)
    Raster.SkipPixel = Raster.RasterY > LastNormalRow;
  else
    Raster.SkipPixel = Raster.RasterY > LastInterlacedRow;
}

void PlotInterlaced(uint16_t x, uint16_t y, uint8_t colour) {
  SelectFieldOf(y);
  PlotPoint(int16_t(std::min<uint32_t>(x, OffScreen)), int16_t(y / 2), colour);
}

bool RowPathUsable() {
  // PlotPoint through any other clip window, or plane writes reaching several planes or
  // none, are left to the plain path.
  return !Raster.PixelByPixel && Graphics.ClipOn && Graphics.ClipLeft == 0 &&
         Graphics.ClipTop == 0 && Graphics.ClipRight == int16_t(ScreenColumns - 1) &&
         Graphics.ClipBottom == int16_t(ScreenLines - 1) && Video.WritesEnabled &&
         Video.MultipleMask == 0;
}

void StartRows(const uint8_t* row) {
  Raster.Row = row;
  Raster.RowFill = 0;
  Raster.RowPlaced = 0;
  Raster.RowDrawn = !Raster.SkipPixel && ImageHasPlace();
  Video.FinishWrites = PlaceRowSoFar;
}

void PlaceCompleteRows() {
  const uint32_t width = Reader.ImageWidth;
  if (!ImageHasPlace()) {
    Raster.Row += Raster.RowFill;  // nothing of such an image is ever drawn
    Raster.RowFill = 0;
    return;
  }
  while (Raster.RowFill >= width) {
    PlaceRange(Raster.Row, Raster.RowPlaced, width);
    Raster.RowPlaced = 0;
    Raster.Row += width;
    Raster.RowFill -= width;
    AdvanceRow();
    Raster.RowDrawn = !RowSkipped(Raster.RasterY);
  }
}

void PlaceRowSoFar() {
  PlaceRange(Raster.Row, Raster.RowPlaced, Raster.RowFill);
  Raster.RowPlaced = Raster.RowFill;
}

void EndRows() {
  PlaceRowSoFar();
  Video.FinishWrites = nullptr;
  Raster.RasterX = uint16_t(Raster.RowFill);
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
