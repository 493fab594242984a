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

// A ColorIndex as one bit in each byte of a word: blue in bit 0, red in bit 8, green in
// bit 16, so eight of them shifted into place side by side make one byte of each plane.
constexpr uint32_t SpreadColour(uint8_t c) { return (c & 1u) | (c & 2u) << 7 | (c & 4u) << 14; }

// The plane bits of every pixel value, from the colour map of the picture being drawn.
void MakePlaneBits() {
  for (int v = 0; v < 256; ++v) {
    Raster.PlaneBitsOf[v] = SpreadColour(Reader.ColorMap[v]);
    Raster.DoubledPlaneBitsOf[v] = Raster.PlaneBitsOf[v] * 3;
  }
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

  // Screen columns cs..ce-1, and the value each shows.
  const bool doubled = Raster.DoubleWidth, halved = Raster.HalveWidth;
  uint32_t cs, ce;
  if (doubled) {  // at most 320 values: columns up to 639
    cs = 2 * x0;
    ce = std::min(2 * x1, ScreenColumns);
  } else if (halved) {
    cs = x0 >> 1;
    ce = std::min((x1 - 1) / 2 + 1, ScreenColumns);
  } else {
    cs = x0;
    ce = std::min(x1, ScreenColumns);
  }
  if (cs >= ce) return;
  const auto valueAt = [&](uint32_t c) {
    if (doubled) return pixels[c >> 1];
    if (halved) return pixels[2 * c + 1 < x1 ? 2 * c + 1 : 2 * c];
    return pixels[c];
  };

  const uint32_t* bitsOf = Raster.PlaneBitsOf;
  const uint16_t offset = PlaneOffset(0, line);
  auto& field = Video.Planes[Video.ActiveField];
  uint8_t* const blue = &field[PlaneBlue][offset];
  uint8_t* const red = &field[PlaneRed][offset];
  uint8_t* const green = &field[PlaneGreen][offset];
  const auto put = [&](uint32_t b, uint32_t acc) {
    blue[b] = uint8_t(acc);
    red[b] = uint8_t(acc >> 8);
    green[b] = uint8_t(acc >> 16);
  };
  // Eight columns a plane byte, the leftmost in its top bit: the bytes the range covers
  // whole first, written out (the loops would not be unrolled at every optimisation
  // level), then the part bytes at either end.
  const uint32_t first = (cs + 7) >> 3, last = ce >> 3;  // whole bytes first..last-1
  if (!halved && first < last) {
    if (doubled) {
      const uint32_t* twice = Raster.DoubledPlaneBitsOf;
      const uint8_t* p = pixels + first * 4;
      for (uint32_t b = first; b < last; ++b, p += 4)
        put(b, twice[p[0]] << 6 | twice[p[1]] << 4 | twice[p[2]] << 2 | twice[p[3]]);
    } else {
      const uint8_t* p = pixels + first * 8;
      for (uint32_t b = first; b < last; ++b, p += 8)
        put(b, bitsOf[p[0]] << 7 | bitsOf[p[1]] << 6 | bitsOf[p[2]] << 5 | bitsOf[p[3]] << 4 |
                   bitsOf[p[4]] << 3 | bitsOf[p[5]] << 2 | bitsOf[p[6]] << 1 | bitsOf[p[7]]);
    }
  }
  const auto putPart = [&](uint32_t b) {
    const uint32_t c0 = b * 8;
    const uint32_t lo = std::max(cs, c0) - c0, hi = std::min(ce, c0 + 8) - c0;
    uint32_t acc = 0;
    for (uint32_t i = lo; i < hi; ++i) acc |= bitsOf[valueAt(c0 + i)] << (7 - i);
    const uint32_t mask = ((0xFFu >> lo) & (0xFFu << (8 - hi))) * 0x010101u;
    blue[b] = uint8_t((blue[b] & ~mask) | (acc & mask));
    red[b] = uint8_t((red[b] & ~(mask >> 8)) | ((acc & mask) >> 8));
    green[b] = uint8_t((green[b] & ~(mask >> 16)) | ((acc & mask) >> 16));
  };
  if (halved) {
    for (uint32_t b = cs >> 3; b <= (ce - 1) >> 3; ++b) putPart(b);
  } else if (first >= last) {
    // Within one byte, or across the boundary of two.
    for (uint32_t b = cs >> 3; b <= (ce - 1) >> 3; ++b) putPart(b);
  } else {
    if (cs < first * 8) putPart(cs >> 3);
    if (ce > last * 8) putPart(last);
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
  MakePlaneBits();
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
