// Raster placement: where each decoded pixel lands on the normal or interlaced display.
#include <algorithm>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/memory.h"
#include "viewer/viewer.h"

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
  if (Viewer.UseInterlace)
    PlotInterlaced(uint16_t(std::min(x, OffScreen)), uint16_t(y), colour);
  else
    PlotPoint(ScreenCoordinate(x), ScreenCoordinate(y), colour);
}

// Next row of the image. Rows are summed in 32 bits: a row past 65535 (an image that tall
// in the four-pass order) ends its pass rather than wrapping back to the top, and rows
// beyond the last go on to later rows but never past 65535.
void AdvanceRow() {
  if (!Viewer.ImageInterlaced) {
    if (Viewer.RasterY < LastRow) ++Viewer.RasterY;
    return;
  }
  uint32_t row = uint32_t(Viewer.RasterY) + PassStep[Viewer.InterlacePass];
  // At most three passes are passed over.
  while (Viewer.InterlacePass < 3 && row >= Viewer.ImageHeight) {
    ++Viewer.InterlacePass;
    row = PassStart[Viewer.InterlacePass];
  }
  Viewer.RasterY = uint16_t(std::min<uint32_t>(row, LastRow));
}

}  // namespace

void StartDrawing() {
  Viewer.StackTop = 0;
  ClearScreen();
  CursorOff();
  if (Viewer.UseInterlace) InterlaceOn();
}

void PlotIndex(uint8_t pixel) {
  uint32_t px = Viewer.RasterX;  // 0..65535
  if (Viewer.HalveWidth) px >>= 1;
  uint32_t py = Viewer.RasterY;  // 0..65535
  if (Viewer.HalveHeight) py >>= 1;
  if (Viewer.DoubleWidth) px *= 2;  // 0..131070
  // An image without width or height has no place for any pixel.
  if (!Viewer.SkipPixel && Viewer.ImageWidth != 0 && Viewer.ImageHeight != 0) {
    const uint8_t colour = Viewer.ColorMap[pixel];
    PlotAt(px, py, colour);
    if (Viewer.DoubleWidth) PlotAt(px + 1, py, colour);
  }

  ++Viewer.RasterX;  // wraps only at width 0, after 65536 pixels
  if (Viewer.RasterX == Viewer.ImageWidth) {
    Viewer.RasterX = 0;
    AdvanceRow();
  }

  if (Viewer.HalveHeight)
    Viewer.SkipPixel = (Viewer.RasterY & 1) != 0;
  else if (!Viewer.UseInterlace)
    Viewer.SkipPixel = Viewer.RasterY > LastNormalRow;
  else
    Viewer.SkipPixel = Viewer.RasterY > LastInterlacedRow;
}

void PlotInterlaced(uint16_t x, uint16_t y, uint8_t colour) {
  if ((y & 1) != 0 && Viewer.EvenFieldSelected) {
    ToggleFieldPage();
    Viewer.EvenFieldSelected = false;
  } else if ((y & 1) == 0 && !Viewer.EvenFieldSelected) {
    ToggleFieldPage();
    Viewer.EvenFieldSelected = true;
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
