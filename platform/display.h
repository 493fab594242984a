// What the display shows now: the one query that front-ends read the screen through.
#pragma once

#include <cstdint>

inline constexpr int DisplayWidth = 640;
inline constexpr int FieldLines = 225;
inline constexpr int DisplayColumns = 80;  // text cells of 8 x 9 pixels
inline constexpr int DisplayRows = 25;

// The exact colours of ColorIndex 0..7, for every front-end and capture.
inline constexpr uint8_t DisplayRgb[8][3] = {
    {0, 0, 0},   {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
    {0, 255, 0}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255},
};

struct DisplayFrame {
  bool Interlaced;      // 450 lines: even field on even lines, odd field on odd lines
  int Lines;            // 225 or 450
  uint8_t ShownPlanes;  // ColorIndex bits of the planes the display enables
  uint64_t Generation;  // changes whenever anything below may have changed
  // The monitor's cursor, for front-ends to draw; never in the planes.
  bool CursorVisible;
  bool CursorBlock;      // else underline
  uint8_t CursorColumn;  // 0-based cell
  uint8_t CursorRow;
};

DisplayFrame QueryDisplay();

// ColorIndex (0..7) of every shown pixel, row by row: DisplayWidth x frame.Lines bytes.
void ComposeDisplay(const DisplayFrame& frame, uint8_t* indices);

// The character code of every text cell of the normal display, as the monitor and the
// glyph driver recorded it in the hidden character line of the even field: DisplayColumns x
// DisplayRows bytes, row by row. What the planes show there may differ (pixels drawn over).
void ComposeCharacters(uint8_t* codes);
