// Raster placement: where each decoded pixel lands on the normal display or on the
// interlaced display of two fields, with the placement options chosen for the picture.
// The image's size, row order and colour map are the reader's.
#pragma once

#include <cstdint>

struct RasterState {
  uint16_t RasterX, RasterY;  // the next pixel's place within the image
  uint8_t InterlacePass;      // 0..3, in the four-pass row order
  bool SkipPixel;             // the next pixel is not drawn
  // Placement options, set for each picture.
  bool UseInterlace, HalveHeight, HalveWidth, DoubleWidth;
  bool EvenFieldSelected;  // plane writes reach the field of the even rows
};

extern RasterState Raster;

void RasterReset();

void StartDrawing();
void PlotIndex(uint8_t pixel);
void PlotInterlaced(uint16_t x, uint16_t y, uint8_t colour);
void InterlaceOn();
void InterlaceOff();
