/*
 * Reduces the composed display to character cells and writes the escape sequences that turn one
 * grid of cells into another. ReadTextScreen recovers characters and colours by checking pixels
 * against the glyph font. UpdateCells compares the wanted grid with the shown one and sends the
 * differences through a Writer, which tracks cursor and colours so that moves and colour changes
 * go out only when needed.
 */
#include "host/terminal/screen.h"

#include "host/capture.h"
#include "platform/font/glyph_font.h"

namespace {

constexpr int CellPixels = 8;
constexpr int8_t Unset = -3;  // the terminal's colour is not known
constexpr int MaxGap = 4;     // unchanged cells rewritten rather than moved over

// TermAny in want accepts whatever colour is shown, so a space is not sent again merely because
// its foreground differs.
bool Matches(const TermCell& want, const TermCell& shown) {
  return want.Code == shown.Code && (want.Fg == TermAny || want.Fg == shown.Fg) &&
         (want.Bg == TermAny || want.Bg == shown.Bg);
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// Appends only the parameters; the caller supplies the opening bytes, the separator and the final
// m.
void AppendColour(std::string& out, int8_t colour, bool background, TermColours colours) {
  if (colour < 0) {
    out += background ? "49" : "39";
  } else if (colours == TermColours::Direct) {
    out += background ? "48;2;" : "38;2;";
    const uint8_t* rgb = DisplayRgb[colour & 7];
    AppendNumber(out, rgb[0]);
    out += ';';
    AppendNumber(out, rgb[1]);
    out += ';';
    AppendNumber(out, rgb[2]);
  } else {
    // ANSI numbers its colours red 1, green 2, blue 4.
    const int ansi = ((colour >> 1) & 1) | ((colour >> 2) & 1) << 1 | (colour & 1) << 2;
    // Blue 1 becomes 4, giving 34 or 44; red 2 becomes 1, giving 31 or 41.
    AppendNumber(out, (background ? 40 : 30) + ansi);
  }
}

struct Writer {
  std::string& Out;
  TermColours Colours;
  int8_t Fg = Unset, Bg = Unset;
  int Row = -1, Column = -1;  // the terminal's cursor, -1 not known

  void MoveTo(int column, int row) {
    Out += "\x1b[";
    AppendNumber(Out, row + 1);
    Out += ';';
    AppendNumber(Out, column + 1);
    Out += 'H';
    Row = row;
    Column = column;
  }

  // Writes a cell at the cursor; gives the cell as now shown.
  TermCell Put(const TermCell& cell, int lastColumn) {
    // A colour no pixel has keeps the current one, which saves a sequence.
    int8_t fg = cell.Fg == TermAny ? (Fg == Unset ? TermDefault : Fg) : cell.Fg;
    int8_t bg = cell.Bg == TermAny ? (Bg == Unset ? TermDefault : Bg) : cell.Bg;
    if (fg != Fg || bg != Bg) {
      Out += "\x1b[";
      if (fg != Fg) AppendColour(Out, fg, false, Colours);
      if (fg != Fg && bg != Bg) Out += ';';
      if (bg != Bg) AppendColour(Out, bg, true, Colours);
      Out += 'm';
      Fg = fg;
      Bg = bg;
    }
    AppendUtf8(Out, cell.Code ? cell.Code : U' ');
    // Without automatic margins the cursor stays on the last column.
    Column = Column == lastColumn ? -1 : Column + 1;
    // The colours returned are the resolved ones, so TermAny never enters the shown grid.
    return TermCell{cell.Code ? cell.Code : U' ', fg, bg};
  }
};

}  // namespace

bool ReadTextScreen(const DisplayFrame& frame, const uint8_t* indices, const uint8_t* codes,
                    TermCell* cells) {
  if (frame.Interlaced || frame.Lines != FieldLines) return false;
  for (int row = 0; row < DisplayRows; ++row) {
    for (int column = 0; column < DisplayColumns; ++column) {
      const uint8_t code = codes[row * DisplayColumns + column];
      const uint8_t* glyph = &GlyphFont[code * GlyphHeight];
      int8_t fg = TermAny, bg = TermAny;
      for (int k = 0; k < GlyphHeight; ++k) {
        const uint8_t* pixel =
            indices + size_t(row * GlyphHeight + k) * DisplayWidth + column * CellPixels;
        for (int x = 0; x < CellPixels; ++x) {
          // Set glyph bits, leftmost first, must share one colour and clear bits another. The
          // first pixel of each kind sets it, and a later mismatch returns with cells partly
          // filled.
          int8_t& colour = glyph[k] & (0x80 >> x) ? fg : bg;
          if (colour == TermAny)
            colour = int8_t(pixel[x]);
          else if (colour != pixel[x])
            return false;
        }
      }
      // Code 0 is reserved for unknown cells, so an unmapped character becomes a space.
      const char32_t unicode = Cp437Unicode[code];
      cells[row * DisplayColumns + column] = TermCell{unicode ? unicode : U' ', fg, bg};
    }
  }
  return true;
}

void UpdateCells(const TermGrid& want, TermGrid& shown, TermColours colours, std::string& out) {
  Writer writer{out, colours};
  const int last = want.Columns - 1;
  for (int row = 0; row < want.Rows; ++row) {
    const TermCell* line = &want.Cells[size_t(row) * want.Columns];
    TermCell* seen = &shown.Cells[size_t(row) * want.Columns];
    for (int column = 0; column < want.Columns; ++column) {
      if (Matches(line[column], seen[column])) continue;
      // With the cursor at column 10, a change at 13 rewrites cells 10 to 12, while one at 15 is a
      // gap of 5 and takes a move.
      const int gap = column - writer.Column;
      if (writer.Row == row && writer.Column >= 0 && gap >= 0 && gap <= MaxGap) {
        for (int c = writer.Column; c < column; ++c) seen[c] = writer.Put(seen[c], last);
      } else {
        writer.MoveTo(column, row);
      }
      seen[column] = writer.Put(line[column], last);
    }
  }
  // Put sets both colours together, so Fg still Unset means nothing was written and no reset is
  // due.
  if (writer.Fg != Unset && (writer.Fg != TermDefault || writer.Bg != TermDefault)) out += "\x1b[m";
}

std::string ColourSequence(int8_t fg, int8_t bg, TermColours colours) {
  std::string out = "\x1b[";
  AppendColour(out, fg, false, colours);
  out += ';';
  AppendColour(out, bg, true, colours);
  out += 'm';
  return out;
}

void PutText(TermGrid& grid, int column, int row, const std::string& text, int8_t fg, int8_t bg) {
  if (row < 0 || row >= grid.Rows) return;
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + int(i);
    // Each byte becomes the code point of the same value, without UTF-8 decoding; the uint8_t cast
    // keeps bytes above 127 from turning negative.
    if (c >= 0 && c < grid.Columns) grid.At(c, row) = TermCell{char32_t(uint8_t(text[i])), fg, bg};
  }
}
