// Picture screens in a terminal: the display fitted at 4:3 into the terminal's cells and
// drawn as Unicode block symbols in the 8 ANSI colours (libchafa), as a sixel image
// (libchafa), or for the kitty graphics protocol as a PNG that the terminal scales into
// its cells (a few KiB where the protocol's raw pixels would be megabytes).
#pragma once

#include <cstdint>
#include <string>

#include "host/terminal/screen.h"
#include "platform/display.h"

enum class TermGraphics : uint8_t { Symbols, Sixel, Kitty };

const char* GraphicsName(TermGraphics graphics);

// Where a picture goes, from the terminal's top left corner: its cells, and for sixel the
// exact pixels.
struct PictureArea {
  int Columns, Rows;
  int Width, Height;  // pixels, 4:3
  bool operator==(const PictureArea&) const = default;
};

// The largest 4:3 area in columns x rows cells of cellWidth x cellHeight pixels (a cell
// twice as tall as wide when not known, as most terminal fonts are).
PictureArea FitPicture(int columns, int rows, int cellWidth, int cellHeight);

// The area a picture of the display is drawn in: FitPicture, but never finer than the
// display: symbols at most 320 x 225 cells (two of its pixels a cell each way show all
// 640 x 450), sixel at most four pixels for each of its own (2560 x 1920). A huge
// terminal (1000 x 1000 cells) would otherwise cost seconds a frame to show nothing more.
// Kitty pictures are scaled by the terminal and fit as they are.
PictureArea FitPictureFor(TermGraphics graphics, int columns, int rows, int cellWidth,
                          int cellHeight);

// The display's composed indices as symbols: area.Columns x area.Rows cells into grid from
// its top left corner. onlyBlocks: the half blocks alone, for fonts without the quadrants
// (the Linux console's).
void DrawSymbols(const DisplayFrame& frame, const uint8_t* indices, const PictureArea& area,
                 bool onlyBlocks, TermGrid& grid);

// The bytes that draw the display with its top left corner at the cursor.
std::string SixelPicture(const DisplayFrame& frame, const uint8_t* indices,
                         const PictureArea& area);
std::string KittyPicture(const DisplayFrame& frame, const uint8_t* indices,
                         const PictureArea& area);
// What takes the kitty picture away again.
inline constexpr const char* KittyDelete = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

// What stands between the program and the terminal.
enum class Multiplexer : uint8_t { None, Tmux, Screen };

// A sequence meant for the terminal itself: as it is, or inside tmux wrapped for its
// passthrough (which tmux drops when passthrough is off rather than take it for a title).
std::string ForMultiplexer(const std::string& sequence, Multiplexer inside);

// Frees what the pictures keep between frames (the symbol canvas).
void ResetPictures();
