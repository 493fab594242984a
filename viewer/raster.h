// Raster placement: where each decoded pixel lands on the normal display or on the
// interlaced display of two fields, with the placement options chosen for the picture.
// The image's size, row order and colour map are the reader's.
//
// The decoder writes every pixel value of the stream in turn into its output; the raster
// reads its rows there and places them in whole plane bytes, a row when it is complete and
// what the current row holds before anything can look at the display (a key poll, a
// display query). Placement assumes the clip window OpenGraphics sets over the whole
// screen and the planes addressed one by one, the only ones the program uses.
#pragma once

#include <cstdint>

struct RasterState {
  uint16_t RasterX, RasterY;  // the next pixel's place within the image
  uint8_t InterlacePass;      // 0..3, in the four-pass row order
  bool SkipPixel;             // the next pixel is not drawn
  // Placement options, set for each picture.
  bool UseInterlace, HalveHeight, HalveWidth, DoubleWidth;
  bool EvenFieldSelected;  // plane writes reach the field of the even rows

  // The rows being drawn: the current row from Row to RowEnd in the decoder's output.
  bool RowDrawn;              // the current row is not skipped
  const uint8_t* Row;         // the current row's first value
  const uint8_t* RowEnd;      // just past the last value written
  uint32_t RowPlaced;         // values of the current row already in the planes
  uint32_t RowWidth;          // values that complete a row (1 for an image without place)
  uint32_t PlaneBitsOf[256];  // each pixel value's colour as one bit in each plane (raster.cpp)
  uint32_t DoubledPlaneBitsOf[256];  // and as two, for a doubled width
};

extern RasterState Raster;

void RasterReset();

// A view's share of the raster: the position at column 0, row 0, pass 0; the options off
// and the even field selected; then the options the size questions chose.
void RestartRaster();
void ResetPlacement();
void ChoosePlacement(bool useInterlace, bool halveHeight, bool halveWidth, bool doubleWidth);

void StartDrawing();
void InterlaceOn();
void InterlaceOff();
// The field that shows picture row y, switched only when the parity changes from the
// row plotted last.
void SelectFieldOf(uint32_t y);
// After a view on the interlaced display: both fields cleared, the normal display back.
void LeaveInterlacedView();

// The rows of one view. StartRows takes the decoder's output, where the first row begins;
// it and PlaceRowsTo give how many values beyond those written complete the current row.
uint32_t StartRows(const uint8_t* output);
// The values up to end are written: every row they complete is placed.
uint32_t PlaceRowsTo(const uint8_t* end);
// The values up to end are written, before anything may look at the display.
inline void RowEndsAt(const uint8_t* end) { Raster.RowEnd = end; }
// What the current row holds goes into the planes.
void PlaceRowSoFar();
// Where the values the raster still needs begin, and the output moved back by back bytes.
inline const uint8_t* RowStart() { return Raster.Row; }
void MoveRows(uint32_t back);
void EndRows();  // placed, and the display's reads no longer wait for the row
