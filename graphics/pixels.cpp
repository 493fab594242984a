// Single pixels of the three bit planes, through the clip window: the drawing path of
// every picture, so it stays a division, shifts and one read-modify-write per plane.
#include "graphics/graphics.h"
#include "platform/video.h"

GraphicsState Graphics;

void GraphicsReset() { Graphics = GraphicsState{}; }

PixelLocation PixelAddress(uint16_t x, uint16_t y) {
  // The text row is an 8-bit quotient on the real machine; callers keep y below 2304.
  const uint16_t offset = PlaneOffset(x, y);
  const uint8_t mask = uint8_t(0x80 >> (x & 7));
  return PixelLocation{offset, mask, uint8_t(~mask)};
}

void WritePixelBits(uint16_t offset, uint8_t mask, uint8_t complement, uint8_t colour) {
  for (int plane = PlaneBlue; plane <= PlaneGreen; ++plane) {
    const uint8_t old = VideoPlaneRead(plane, offset);
    VideoPlaneWrite(plane, offset,
                    (colour >> plane) & 1 ? uint8_t(old | mask) : uint8_t(old & complement));
  }
}

void PlotPoint(int16_t x, int16_t y, uint8_t colour) {
  // The window's corner is the origin whether or not clipping is on.
  const int16_t X = int16_t(x + Graphics.ClipLeft);
  const int16_t Y = int16_t(y + Graphics.ClipTop);
  if (Graphics.ClipOn && (X > Graphics.ClipRight || X < Graphics.ClipLeft ||
                          Y > Graphics.ClipBottom || Y < Graphics.ClipTop))
    return;
  const PixelLocation at = PixelAddress(uint16_t(X), uint16_t(Y));
  WritePixelBits(at.Offset, at.Mask, at.Complement, colour);
}
