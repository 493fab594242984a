/*
 * Checks a bitmap font and its table of Unicode characters against the shapes and codes expected
 * of code page 437. Small helpers copy a glyph out of the flat font array, and the other helpers
 * work from that copy, asking whether it is blank, how many pixels it has, or on which lines a
 * column is set. The tests move from exact bytes for a few glyphs to rules that hold across whole
 * groups, such as letters, box drawing and shades. Both tables are only read, so the tests share
 * no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include "platform/font/glyph_font.h"

namespace {

using Glyph = std::array<uint8_t, GlyphHeight>;

Glyph GlyphOf(int code) {
  Glyph glyph{};
  // Glyphs lie end to end, one byte per line from the top: code 65 takes bytes 585 to 593. Nothing
  // checks the range, so callers must pass a code from 0 to 255.
  for (int line = 0; line < GlyphHeight; ++line) glyph[line] = GlyphFont[code * GlyphHeight + line];
  return glyph;
}

bool IsBlank(int code) {
  for (uint8_t byte : GlyphOf(code)) {
    if (byte != 0) return false;
  }
  return true;
}

int PixelCount(int code) {
  int count = 0;
  for (uint8_t byte : GlyphOf(code)) count += std::popcount(byte);
  return count;
}

// The lines (as a bit mask, bit k = line k) on which a column of the glyph is set.
unsigned LinesInColumn(int code, int column) {
  unsigned lines = 0;
  const Glyph glyph = GlyphOf(code);
  for (int line = 0; line < GlyphHeight; ++line) {
    // Column 0 is the leftmost pixel and so the top bit: column 3 tests 0x10.
    if (glyph[line] & (0x80 >> column)) lines |= 1u << line;
  }
  return lines;
}

TEST(GlyphFont, CommandBarArrowsAndSampleLettersAreExact) {
  const struct {
    int code;
    Glyph bytes;
  } cases[] = {
      {24, {0x10, 0x38, 0x7C, 0x54, 0x10, 0x10, 0x10, 0x10, 0x10}},
      {25, {0x10, 0x10, 0x10, 0x10, 0x10, 0x54, 0x7C, 0x38, 0x10}},
      {26, {0x00, 0x0C, 0x06, 0xFF, 0x06, 0x0C, 0x00, 0x00, 0x00}},
      {27, {0x00, 0x30, 0x60, 0xFF, 0x60, 0x30, 0x00, 0x00, 0x00}},
      {65, {0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}},
      {103, {0x00, 0x00, 0x00, 0x3E, 0x66, 0x66, 0x3E, 0x06, 0x7C}},
  };
  for (const auto& c : cases) EXPECT_EQ(GlyphOf(c.code), c.bytes) << "code " << c.code;
}

TEST(GlyphFont, BlankCodesAreBlankAndEveryVisibleCharacterIsNot) {
  for (int code : {0, 32, 127, 255}) EXPECT_TRUE(IsBlank(code)) << "code " << code;
  for (int code = 1; code < 255; ++code) {
    if (code == 32 || code == 127) continue;
    EXPECT_FALSE(IsBlank(code)) << "code " << code;
  }
}

TEST(GlyphFont, LettersKeepToTheirLines) {
  const std::string descending = "gjpqy";
  for (int code = 'a'; code <= 'z'; ++code) {
    const Glyph glyph = GlyphOf(code);
    EXPECT_EQ(glyph[0], 0) << char(code);
    EXPECT_EQ(glyph[8] != 0, descending.find(char(code)) != std::string::npos) << char(code);
    EXPECT_NE(glyph[3] | glyph[7], 0) << char(code) << " reaches the x-height lines";
  }
  for (int code : {',', ';'}) EXPECT_NE(GlyphOf(code)[8], 0) << char(code);
  const std::string capitals_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char ch : capitals_and_digits) {
    // Where char is signed, a code above 127 would index before the table without the cast.
    const Glyph glyph = GlyphOf(static_cast<unsigned char>(ch));
    EXPECT_EQ(glyph[0] | glyph[8], 0) << ch << " stays within lines 1-7";
    EXPECT_NE(glyph[1], 0) << ch;
    EXPECT_NE(glyph[7], 0) << ch;
  }
}

// Every box-drawing glyph meets its neighbours: where an arm leaves the cell it touches the
// edge with the same line(s) as every other glyph, and where there is no arm the edge is
// empty. Weights: 0 no arm, 1 single line, 2 double line.
TEST(GlyphFont, BoxDrawingLinesJoinAcrossCells) {
  const struct {
    int code;
    int up, down, left, right;
  } boxes[] = {
      {179, 1, 1, 0, 0}, {180, 1, 1, 1, 0}, {181, 1, 1, 2, 0}, {182, 2, 2, 1, 0}, {183, 0, 2, 1, 0},
      {184, 0, 1, 2, 0}, {185, 2, 2, 2, 0}, {186, 2, 2, 0, 0}, {187, 0, 2, 2, 0}, {188, 2, 0, 2, 0},
      {189, 2, 0, 1, 0}, {190, 1, 0, 2, 0}, {191, 0, 1, 1, 0}, {192, 1, 0, 0, 1}, {193, 1, 0, 1, 1},
      {194, 0, 1, 1, 1}, {195, 1, 1, 0, 1}, {196, 0, 0, 1, 1}, {197, 1, 1, 1, 1}, {198, 1, 1, 0, 2},
      {199, 2, 2, 0, 1}, {200, 2, 0, 0, 2}, {201, 0, 2, 0, 2}, {202, 2, 0, 2, 2}, {203, 0, 2, 2, 2},
      {204, 2, 2, 0, 2}, {205, 0, 0, 2, 2}, {206, 2, 2, 2, 2}, {207, 1, 0, 2, 2}, {208, 2, 0, 1, 1},
      {209, 0, 1, 2, 2}, {210, 0, 2, 1, 1}, {211, 2, 0, 0, 1}, {212, 1, 0, 0, 2}, {213, 0, 1, 0, 2},
      {214, 0, 2, 0, 1}, {215, 2, 2, 1, 1}, {216, 1, 1, 2, 2}, {217, 1, 0, 1, 0}, {218, 0, 1, 0, 1},
  };
  // The pixels on line 0 or 8 (a row byte), and the lines set in column 0 or 7 (a line mask).
  const uint8_t vertical_edge[] = {0x00, 0x10, 0x28};                  // column 3; columns 2 and 4
  // These equal the bytes 0x10 and 0x28 above, but here bit k is line k from the top, while in a
  // row byte the top bit is column 0.
  const unsigned horizontal_edge[] = {0, 1u << 4, 1u << 3 | 1u << 5};  // line 4; lines 3 and 5
  for (const auto& box : boxes) {
    const Glyph glyph = GlyphOf(box.code);
    EXPECT_EQ(glyph[0], vertical_edge[box.up]) << "top of " << box.code;
    EXPECT_EQ(glyph[8], vertical_edge[box.down]) << "bottom of " << box.code;
    EXPECT_EQ(LinesInColumn(box.code, 0), horizontal_edge[box.left]) << "left of " << box.code;
    EXPECT_EQ(LinesInColumn(box.code, 7), horizontal_edge[box.right]) << "right of " << box.code;
  }
  // A straight line runs unbroken through its cell.
  EXPECT_EQ(LinesInColumn(179, 3), 0x1FFu);
  EXPECT_EQ(GlyphOf(196)[4], 0xFF);
  EXPECT_EQ(GlyphOf(197)[4], 0xFF);
  // The edge checks would miss a gap in the middle of the cross.
  EXPECT_EQ(LinesInColumn(197, 3), 0x1FFu);
}

TEST(GlyphFont, BlocksAndShades) {
  for (uint8_t byte : GlyphOf(219)) EXPECT_EQ(byte, 0xFF);
  for (uint8_t byte : GlyphOf(221)) EXPECT_EQ(byte, 0xF0);
  for (uint8_t byte : GlyphOf(222)) EXPECT_EQ(byte, 0x0F);
  // The upper and lower halves fill the cell between them without overlapping.
  const Glyph lower = GlyphOf(220), upper = GlyphOf(223);
  for (int line = 0; line < GlyphHeight; ++line) {
    EXPECT_TRUE(lower[line] == 0 || lower[line] == 0xFF) << line;
    // With each lower line all clear or all set, this forces the upper one to be its opposite.
    EXPECT_EQ(lower[line] ^ upper[line], 0xFF) << line;
  }
  // The XOR would also pass with the two halves swapped; these two lines settle which is which.
  EXPECT_EQ(upper[0], 0xFF);
  EXPECT_EQ(lower[8], 0xFF);
  // Light, medium and dark shade: ever denser, none of them solid.
  EXPECT_LT(0, PixelCount(176));
  EXPECT_LT(PixelCount(176), PixelCount(177));
  EXPECT_LT(PixelCount(177), PixelCount(178));
  // A solid cell has 8 * 9 = 72 pixels.
  EXPECT_LT(PixelCount(178), 8 * GlyphHeight);
}

TEST(Cp437Unicode, MapsCodesToTheirCharacters) {
  const struct {
    int code;
    char32_t unicode;
  } cases[] = {
      {0, U' '},        {1, U'\u263A'},   {3, U'\u2665'},   {24, U'\u2191'},  {25, U'\u2193'},
      {26, U'\u2192'},  {27, U'\u2190'},  {65, U'A'},       {127, U'\u2302'}, {128, U'\u00C7'},
      {142, U'\u00C4'}, {176, U'\u2591'}, {196, U'\u2500'}, {219, U'\u2588'}, {225, U'\u00DF'},
      {227, U'\u03C0'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Unicode[c.code], c.unicode) << "code " << c.code;
  for (int code = 32; code < 127; ++code) EXPECT_EQ(Cp437Unicode[code], char32_t(code));
}

TEST(Cp437Unicode, EveryCodeButZeroHasItsOwnCharacter) {
  std::set<char32_t> seen;
  // Code 0 is left out because it maps to a space, as code 32 does, and would count as a repeat.
  for (int code = 1; code < 256; ++code) {
    EXPECT_GE(Cp437Unicode[code], U' ') << "code " << code << " maps to a control character";
    EXPECT_TRUE(seen.insert(Cp437Unicode[code]).second) << "code " << code << " repeats";
  }
}

}  // namespace
