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

  // The row path: the pixel values of the current row read where the decoder wrote them,
  // placed a row at a time in whole plane bytes, and whatever the row holds placed before
  // anything can look at the display. The planes are the same as PlotIndex's at every
  // such moment.
  bool PixelByPixel;   // every pixel through PlotIndex instead (the plain path)
  bool RowDrawn;       // the current row is not skipped
  const uint8_t* Row;  // the current row's values, from its first
  uint32_t RowFill;    // values there so far
  uint32_t RowPlaced;  // of them already in the planes
};

extern RasterState Raster;

void RasterReset();

void StartDrawing();
void PlotIndex(uint8_t pixel);
void PlotInterlaced(uint16_t x, uint16_t y, uint8_t colour);
void InterlaceOn();
void InterlaceOff();

// Whether the row path can stand in for PlotIndex here (the clip window and the planes'
// write mode as the program sets them); StartRows then begins it.
bool RowPathUsable();
void StartRows(const uint8_t* row);
// RowFill values may complete rows: those are placed, and Row moves on to the next.
void PlaceCompleteRows();
// What the current row holds goes into the planes.
void PlaceRowSoFar();
void EndRows();  // placed, and the display's reads no longer wait for the row
