// Raster placement: where each decoded pixel lands on the normal or interlaced display.
#include "viewer/raster.h"

#include <algorithm>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/memory.h"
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
  if ((y & 1) != 0 && Raster.EvenFieldSelected) {
    ToggleFieldPage();
    Raster.EvenFieldSelected = false;
  } else if ((y & 1) == 0 && !Raster.EvenFieldSelected) {
    ToggleFieldPage();
    Raster.EvenFieldSelected = true;
  }
  PlotPoint(int16_t(std::min<uint32_t>(x, OffScreen)), int16_t(y / 2), colour);
}

void InterlaceOn() {
  PortOut(CrtcIndexPort, InterlaceRegister);
  PortOut(CrtcDataPort, 1);
}

void InterlaceOff() {
  PortOut(CrtcIndexPort, InterlaceRegister);
  PortOut(CrtcDataPort, 0);
}
