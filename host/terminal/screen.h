// The terminal's picture of the machine's screen as character cells, and the bytes that
// bring a terminal from the cells it shows to the cells wanted: only the changed ones.
//
// A text screen is read cell by cell: its character from the hidden character line, its
// colours from the planes. Each cell's 8 x 9 pixels must be exactly its character's glyph
// in two colours; one cell that is not (a picture, pixels drawn over text, a glyph mask)
// makes the whole screen a picture screen, which host/terminal/picture.h draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

// Colours are ColorIndex values (1 blue, 2 red, 4 green); two more for the terminal.
inline constexpr int8_t TermDefault = -1;  // the terminal's own colour
inline constexpr int8_t TermAny = -2;      // no pixel has it (a space's foreground)

struct TermCell {
  char32_t Code;  // Unicode; 0 never shown (a cell the terminal's state is not known of)
  int8_t Fg, Bg;
  bool operator==(const TermCell&) const = default;
};

inline constexpr TermCell BlankCell{U' ', TermDefault, TermDefault};
inline constexpr TermCell UnknownCell{0, TermDefault, TermDefault};

// The cells of the display when every one of them shows its character; false when the
// screen is a picture (or the interlaced display). cells: DisplayColumns x DisplayRows.
bool ReadTextScreen(const DisplayFrame& frame, const uint8_t* indices, const uint8_t* codes,
                    TermCell* cells);

// A grid of cells as big as the terminal, and what the terminal shows of it.
struct TermGrid {
  int Columns = 0, Rows = 0;
  std::vector<TermCell> Cells;
  void Reset(int columns, int rows, const TermCell& fill) {
    Columns = columns;
    Rows = rows;
    Cells.assign(size_t(columns) * size_t(rows), fill);
  }
  TermCell& At(int column, int row) { return Cells[size_t(row) * Columns + column]; }
};

// How colours are written: the 8 ANSI colours (SGR 30-37, 40-47), or 24-bit colours with
// the display's exact values where the terminal says it has them (COLORTERM).
enum class TermColours : uint8_t { Ansi8, Direct };

// Appends to out what changes the terminal from shown to want (same size), and makes shown
// want. Cells equal to what is shown send nothing; a short run of equal cells between
// changed ones is sent again rather than moved over. Leaves the colours at the default.
void UpdateCells(const TermGrid& want, TermGrid& shown, TermColours colours, std::string& out);

// The SGR sequence of a foreground and background colour (TermDefault for the terminal's).
std::string ColourSequence(int8_t fg, int8_t bg, TermColours colours);

// Places text into a grid at a row, clipped; for the front-end's own notices.
void PutText(TermGrid& grid, int column, int row, const std::string& text, int8_t fg, int8_t bg);
