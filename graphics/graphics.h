// Bit-plane graphics: single pixels of the 640 x 225 display through a clip window.
#pragma once

#include <cstdint>

// Shifts points by the clip window's corner, clips them, then writes their bits in three planes.
struct GraphicsState {
  int16_t ClipLeft, ClipTop, ClipRight, ClipBottom;
  bool ClipOn;
};

extern GraphicsState Graphics;

void GraphicsReset();

struct PixelLocation {
  uint16_t Offset;
  // The leftmost pixel is the top bit: x = 10 gives 0x20.
  uint8_t Mask;
  uint8_t Complement;
};

PixelLocation PixelAddress(uint16_t x, uint16_t y);
void WritePixelBits(uint16_t offset, uint8_t mask, uint8_t complement, uint8_t colour);
void PlotPoint(int16_t x, int16_t y, uint8_t colour);

void OpenGraphics();
void ClearGraphicsScreen();
// A window off the screen or under two pixels either way is ignored, keeping the old one.
void DefineClipWindow(int16_t left, int16_t top, int16_t right, int16_t bottom, bool clip);
