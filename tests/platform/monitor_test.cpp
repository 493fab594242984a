/*
 * Tests the emulated text monitor by sending it bytes and examining the pixels in the colour
 * planes, the hidden character and attribute bytes, and the cursor and colour fields in emulated
 * memory. Most tests pass an escape string to SendToMonitor, often built with At, and compare the
 * outcome through ExpectCell, ExpectBlankCell or the cursor helpers. Others write the memory
 * fields directly, as a running program can, to show that the monitor reads them back. FillRows
 * gives the scrolling and erasing tests a known screen on which a moved row is recognised by its
 * letter.
 */
#include "platform/monitor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/font/glyph_font.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

const std::string Esc = "\x1b";

// Builds the ESC Y cursor address: row first, then column, both zero-based and offset by 32 so
// that they travel as printable bytes. At(5, 8) sends ESC, Y, '%' (37) and '(' (40).
std::string At(int row, int col) { return Esc + "Y" + char(32 + row) + char(32 + col); }

// Every pixel of the cell: fg where the glyph of ch has its bit, bg elsewhere.
void ExpectCell(int row, int col, uint8_t ch, uint8_t fg, uint8_t bg, int field = EvenField) {
  for (int k = 0; k < GlyphHeight; ++k)
    for (int b = 0; b < 8; ++b) {
      // The top bit of a glyph byte is the leftmost pixel, so the mask starts at 0x80 and shifts
      // right as b grows.
      const bool on = GlyphFont[ch * GlyphHeight + k] & (0x80 >> b);
      // Cells are 8 pixels wide and rows are 9 scan lines apart. A failed ASSERT leaves this
      // helper only, so one bad cell gives one message and the calling test carries on.
      ASSERT_EQ(PixelColor(col * 8 + b, row * 9 + k, field), on ? fg : bg)
          << "cell " << row << "," << col << " line " << k << " pixel " << b;
    }
}

// An erased cell has to be right in two places: solid background on the screen, and a space with
// attribute 0 in the hidden bytes. Checking the pixels alone would miss stale text left behind the
// picture.
void ExpectBlankCell(int row, int col, uint8_t bg, int field = EvenField) {
  for (int k = 0; k < GlyphHeight; ++k)
    for (int b = 0; b < 8; ++b)
      ASSERT_EQ(PixelColor(col * 8 + b, row * 9 + k, field), bg)
          << "cell " << row << "," << col << " line " << k;
  EXPECT_EQ(HiddenRowText(row, field)[col], ' ');
  EXPECT_EQ(HiddenAttribute(row, col, field), 0);
}

int CursorColumn() { return MonitorField(MonCursorColumn); }
int CursorRow() { return MonitorField(MonCursorRow); }

using MonitorTest = MachineTest;

// Uses TEST rather than the fixture because it starts the machine itself, first with a custom
// setup and then with the defaults. The second start also shows that colours and flags from the
// first do not survive.
TEST(MonitorReset, DataAreaAndFieldsFollowTheSetup) {
  MachineSetup setup;
  setup.StartForeground = 2;
  setup.StartBackground = 5;
  setup.InterlaceAvailable = false;
  StartMachine(setup);
  // The word at 0:03FE holds the segment of the data area. Programs find the area through it, so
  // it must agree with the monitor's own copy.
  EXPECT_EQ(MonitorDataSegment(), PeekWord(0, 0x03FE));
  EXPECT_EQ(MonitorDataSegment(), Monitor.DataSegment);
  const uint32_t start = LinearAddress(MonitorDataSegment(), 0);
  // The area is 744 bytes long, so it must end at or below 0xC0000 or begin at or above 0xF0000.
  EXPECT_TRUE(start + 744 <= 0xC0000 || start >= 0xF0000) << "data area overlaps the planes";
  EXPECT_GE(start, 0x400u) << "data area overlaps the interrupt vectors";
  EXPECT_EQ(MonitorField(MonForeground), 2);
  EXPECT_EQ(MonitorField(MonBackground), 5);
  EXPECT_EQ(MonitorField(MonInterlaceFlag), 0);

  StartMachine();
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(CursorRow(), 0);
  EXPECT_EQ(MonitorField(MonForeground), 7);
  EXPECT_EQ(MonitorField(MonBackground), 0);
  EXPECT_EQ(MonitorField(MonNoBackground), 0);
  EXPECT_EQ(PeekWord(MonitorDataSegment(), MonGlyphMask), 0);
  EXPECT_EQ(MonitorField(MonInterlaceFlag), 1);
  EXPECT_TRUE(Monitor.CursorVisible);
  EXPECT_FALSE(Monitor.BlockCursor);
  EXPECT_FALSE(Monitor.StatusLineEnabled);
}

// Each plane falls into exactly one of four sets, by its bit in the foreground and in the
// background: clear (0, 0), set (1, 1), glyph (1, 0) or inverse glyph (0, 1). A low bit in a
// selector's high nibble picks a plane: 0x10 red, 0x20 green, 0x40 blue.
TEST_F(MonitorTest, SelectorsFollowTheColours) {
  struct Case {
    uint8_t fg, bg;
    uint8_t clear, set, glyph, inverse;
  };
  // For red on green (2, 4), blue is in neither colour, so clear is 0x70 without 0x40, or 0x30.
  // Red is in the foreground only, giving glyph 0x60, and green in the background only, giving
  // inverse 0x50. No plane is in both, so set stays 0x70.
  const Case cases[] = {
      {7, 0, 0x70, 0x70, 0x00, 0x70},  // white on black: every plane is the glyph's
      {7, 1, 0x70, 0x30, 0x40, 0x70},  // blue is set in both; red and green carry the glyph
      {2, 4, 0x30, 0x70, 0x60, 0x50},  // red on green: blue clear
      {0, 0, 0x00, 0x70, 0x70, 0x70}, {1, 6, 0x70, 0x70, 0x30, 0x40},
  };
  for (const Case& c : cases) {
    SendToMonitor(Esc + "m" + char('0' + c.fg) + char('0' + c.bg));
    EXPECT_EQ(MonitorField(MonForeground), c.fg);
    EXPECT_EQ(MonitorField(MonBackground), c.bg);
    // The order here must match the order of want below, since the two arrays are compared index
    // by index.
    const uint16_t fields[4] = {MonClearPlanes, MonSetPlanes, MonGlyphPlanes,
                                MonInverseGlyphPlanes};
    const uint8_t want[4] = {c.clear, c.set, c.glyph, c.inverse};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(MonitorField(fields[i]), want[i])
          << "colours " << int(c.fg) << " on " << int(c.bg) << " selector " << i;
  }
}

TEST_F(MonitorTest, ColourCodesOutsideZeroToSevenKeepThatColour) {
  // The first sequence sets 3 on 4. In the second, 9 is out of range and leaves the foreground at
  // 3, while the valid 2 still replaces the background, so each digit is judged on its own.
  SendToMonitor(Esc + "m34" + Esc + "m92");
  EXPECT_EQ(MonitorField(MonForeground), 3);
  EXPECT_EQ(MonitorField(MonBackground), 2);
}

// What the program's own glyph driver does with the selectors: one write per set through
// the selector's segment. For every colour pair the cell must come out fg on bg.
TEST_F(MonitorTest, SelectorsDrawEveryColourPairThroughTheVideoBoard) {
  const uint8_t ch = 'A';
  const uint8_t* glyph = &GlyphFont[ch * GlyphHeight];
  for (int fg = 0; fg < 8; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      SendToMonitor(Esc + "m" + char('0' + fg) + char('0' + bg));
      // A text row takes 2048 bytes of a plane and its scan lines are 128 bytes apart, so this is
      // the top byte of row 3, column 7.
      const uint16_t cell = 3 * 2048 + 7;
      // Filling the cell with a mixed pattern first makes a plane that none of the four sets
      // covers show up as wrong pixels.
      for (int plane = 0; plane < 3; ++plane)
        for (int k = 0; k < GlyphHeight; ++k) Video.Planes[EvenField][plane][cell + k * 128] = 0x5A;

      const uint16_t data = MonitorDataSegment();
      // Only the high nibble of the control port is replaced by a selector. The low nibble is
      // carried over, and the whole byte is put back after the four writes.
      const uint8_t saved = PortIn(VideoControlPort), low = saved & 0x0F;
      auto writeSet = [&](uint16_t field, auto byteFor) {
        const uint8_t selector = PeekByte(data, field);
        // An empty set has no plane to write, so it is skipped before the port or the segment is
        // touched.
        if (selector == EmptyPlaneSelector) return;
        PortOut(VideoControlPort, selector | low);
        // Each selector byte is followed directly by the word with its segment, hence field + 1.
        // Writing through that segment is what reaches the selected planes.
        const uint16_t segment = PeekWord(data, uint16_t(field + 1));
        for (int k = 0; k < GlyphHeight; ++k)
          PokeByte(segment, uint16_t(cell + k * 128), byteFor(k));
      };
      // The four sets share no plane, so their order does not affect the result.
      writeSet(MonClearPlanes, [](int) { return uint8_t(0x00); });
      writeSet(MonSetPlanes, [](int) { return uint8_t(0xFF); });
      writeSet(MonInverseGlyphPlanes, [&](int k) { return uint8_t(~glyph[k]); });
      writeSet(MonGlyphPlanes, [&](int k) { return glyph[k]; });
      PortOut(VideoControlPort, saved);
      ExpectCell(3, 7, ch, uint8_t(fg), uint8_t(bg));
    }
}

TEST_F(MonitorTest, PrintableCharacterDrawnWithItsHiddenBytes) {
  SendToMonitor(Esc + "m61" + At(2, 5) + "Ag");
  ExpectCell(2, 5, 'A', 6, 1);
  ExpectCell(2, 6, 'g', 6, 1);
  EXPECT_EQ(HiddenRowText(2).substr(5, 2), "Ag");
  EXPECT_EQ(HiddenAttribute(2, 5), 0);
  EXPECT_EQ(CursorColumn(), 7);
  // Only the green plane carries the hidden lines.
  EXPECT_EQ(Video.Planes[EvenField][PlaneBlue][2 * 2048 + HiddenCharacterLine + 5], 0);
}

TEST_F(MonitorTest, DrawingHonoursGlyphMaskAndNoBackground) {
  // The mask is a word in the data area, written here as a program would write it. With 5 on 2
  // selected, the cell is expected as 2 on 5, and its hidden attribute becomes 0x80 to mark the
  // reversal.
  PokeWord(MonitorDataSegment(), MonGlyphMask, 0xFFFF);
  SendToMonitor(Esc + "m52A");
  ExpectCell(0, 0, 'A', 2, 5);  // a full mask swaps the glyph and its complement
  EXPECT_EQ(HiddenAttribute(0, 0), 0x80);

  // The mask must go back to 0 first, or the red plane below would receive the complement of the
  // glyph.
  PokeWord(MonitorDataSegment(), MonGlyphMask, 0);
  SetMonitorField(MonNoBackground, 1);
  SendToMonitor(Esc + "m31");  // blue is in both colours: its fill is skipped
  // The first character moved the cursor to column 1, so the pattern goes there. In 3 on 1 only
  // red differs between the colours: it must carry the glyph, while blue keeps 0x5A.
  for (int k = 0; k < GlyphHeight; ++k) Video.Planes[EvenField][PlaneBlue][1 + k * 128] = 0x5A;
  SendToMonitor("A");
  for (int k = 0; k < GlyphHeight; ++k) {
    EXPECT_EQ(Video.Planes[EvenField][PlaneBlue][1 + k * 128], 0x5A);
    EXPECT_EQ(Video.Planes[EvenField][PlaneRed][1 + k * 128], GlyphFont['A' * GlyphHeight + k]);
  }
}

TEST_F(MonitorTest, CursorMovesOfEverySequence) {
  struct Case {
    const char* name;
    std::string bytes;
    // Column comes before row here, the opposite of the argument order of At.
    int col, row;
  };
  // Turns on the 25th line, which is row 24. While it is off, addressing that row changes the
  // column only.
  const std::string line25 = Esc + "x1";
  // Wrapping is deferred: a character drawn in column 79 leaves the column at 80, and only the
  // next printable one moves to a new row. So At(2, 79) followed by "AB" puts B at row 3, column 0
  // and ends in column 1, while a backspace from 80 returns to 79.
  const Case cases[] = {
      {"ESC Y moves, row first", At(5, 8), 8, 5},
      {"ESC Y to the 25th line while it is off keeps the row", At(3, 2) + At(24, 10), 10, 3},
      {"ESC Y to the 25th line once it is on", line25 + At(24, 10), 10, 24},
      {"ESC Y past the last row keeps the row", line25 + At(3, 4) + At(25, 6), 6, 3},
      {"ESC Y past the last column goes to column 79", At(2, 100), 79, 2},
      {"printable advances", At(2, 3) + "AB", 5, 2},
      {"the 80th character leaves the cursor past the end", At(2, 79) + "A", 80, 2},
      {"the next character wraps", At(2, 79) + "AB", 1, 3},
      {"wrap on row 24 scrolls and stays there", At(23, 79) + "AB", 1, 23},
      {"wrap on the 25th line stays on it", line25 + At(24, 79) + "AB", 1, 24},
      {"backspace", At(1, 5) + "\b", 4, 1},
      {"backspace at column 0", At(1, 0) + "\b", 0, 1},
      {"backspace past the end", At(1, 79) + "A\b", 79, 1},
      {"carriage return", At(1, 5) + "\r", 0, 1},
      {"line feed keeps the column", At(1, 5) + "\n", 5, 2},
      {"line feed on row 24 scrolls", At(23, 5) + "\n", 5, 23},
      {"line feed on the 25th line does nothing", line25 + At(24, 5) + "\n", 5, 24},
      {"ESC C", At(1, 5) + Esc + "C", 6, 1},
      {"ESC C at column 79", At(1, 79) + Esc + "C", 79, 1},
      {"ESC D", At(1, 5) + Esc + "D", 4, 1},
      {"ESC D at column 0", At(1, 0) + Esc + "D", 0, 1},
      {"ESC j / ESC k", At(4, 7) + Esc + "j" + At(10, 10) + Esc + "k", 7, 4},
      {"ESC E homes", At(5, 5) + Esc + "E", 0, 0},
      {"ESC M to column 0", At(5, 5) + Esc + "M", 0, 5},
      {"ESC K stays", At(5, 5) + Esc + "K", 5, 5},
      {"ESC m stays", At(5, 5) + Esc + "m12", 5, 5},
      {"bell stays", At(5, 5) + "\a", 5, 5},
      {"unknown ESC Z swallowed", At(5, 5) + Esc + "Z", 5, 5},
      {"unknown mode swallowed", At(5, 5) + Esc + "x7" + Esc + "y9", 5, 5},
      {"other control codes", At(5, 5) + "\t\f\x01\x7f\x80\xff", 5, 5},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case keeps the 25th line, a saved position or a scrolled screen
    // from leaking into the next one.
    StartMachine();
    SendToMonitor(c.bytes);
    EXPECT_EQ(CursorColumn(), c.col) << c.name;
    EXPECT_EQ(CursorRow(), c.row) << c.name;
    // State 0 means the sequence was consumed whole, so a following byte would be taken as plain
    // text.
    EXPECT_EQ(Monitor.EscapeState, 0) << c.name;
  }
}

TEST_F(MonitorTest, UnknownSequenceDrawsNothingOfItself) {
  SendToMonitor(Esc + "ZA" + Esc + "x7B");
  // The length is given explicitly because the expected text contains a zero byte. The third cell
  // still holds 0, not a space, since nothing was drawn or erased there.
  EXPECT_EQ(HiddenRowText(0).substr(0, 3), std::string("AB\0", 3));
  ExpectCell(0, 0, 'A', 7, 0);
}

TEST_F(MonitorTest, CursorIsReadFromTheDataAreaOnEveryCall) {
  SetMonitorField(MonCursorColumn, 10);
  SetMonitorField(MonCursorRow, 3);
  SendToMonitor("Q");
  EXPECT_EQ(HiddenRowText(3)[10], 'Q');
  // Past the right edge, as the program's glyph driver can leave it: wraps first.
  SetMonitorField(MonCursorColumn, 85);
  SendToMonitor("R");
  EXPECT_EQ(HiddenRowText(4)[0], 'R');
  EXPECT_EQ(CursorColumn(), 1);
  // A byte that does not move the cursor leaves the fields as the program wrote them.
  SetMonitorField(MonCursorColumn, 85);
  SendToMonitor("\a");
  EXPECT_EQ(CursorColumn(), 85);
}

TEST_F(MonitorTest, DataAreaIsFoundThroughThePointerAtEveryUse) {
  const uint16_t moved = 0x2000;
  // Copies the whole area while the pointer still leads to the old one. After the pointer changes,
  // the new colour and cursor must appear in the copy, and the old area must keep its foreground
  // of 7.
  for (uint16_t i = 0; i < 744; ++i) PokeByte(moved, i, MonitorField(i));
  PokeWord(0, MonitorDataPointer, moved);
  SendToMonitor(Esc + "m25" + "A");
  EXPECT_EQ(PeekByte(moved, MonForeground), 2);
  EXPECT_EQ(PeekByte(moved, MonCursorColumn), 1);
  EXPECT_EQ(PeekByte(Monitor.DataSegment, MonForeground), 7);
}

// Rows 0..24 each carry one letter at column 0 (and the 25th line is on).
void FillRows() {
  // The 25th line has to be on before the loop. Otherwise At(24, 0) would keep row 23, and the 'Y'
  // would overwrite the 'X' there.
  SendToMonitor(Esc + "x1" + Esc + "m71");
  for (int row = 0; row < 25; ++row) SendToMonitor(At(row, 0) + char('A' + row));
}

TEST_F(MonitorTest, LineFeedScrollsRowsOneToTwentyFourOnly) {
  FillRows();
  SendToMonitor(At(23, 0) + "\n");
  // After one scroll, row r shows the letter that was on row r + 1, so row 22 now has 'X'. Row 23
  // is blank in the current background, and the 25th line keeps its 'Y'.
  for (int row = 0; row < 23; ++row) {
    EXPECT_EQ(HiddenRowText(row)[0], 'A' + row + 1) << row;
    EXPECT_EQ(HiddenAttribute(row, 0), 0);
  }
  ExpectCell(0, 0, 'B', 7, 1);
  for (int col = 0; col < 80; ++col) ExpectBlankCell(23, col, 1);
  EXPECT_EQ(HiddenRowText(24)[0], 'Y');
  ExpectCell(24, 0, 'Y', 7, 1);

  SendToMonitor(At(24, 0) + "\n");  // nothing moves for the 25th line
  EXPECT_EQ(HiddenRowText(0)[0], 'B');
  EXPECT_EQ(HiddenRowText(24)[0], 'Y');
}

TEST_F(MonitorTest, DeleteLineMovesTheRowsBelowUpToRowTwentyFour) {
  FillRows();
  // The background changes to 0 before the delete, so the new blank row 23 can be told from the
  // moved rows, which keep 7 on 1. Row 5 receives 'G', the letter from row 6.
  SendToMonitor(Esc + "m70" + At(5, 3) + Esc + "M");
  for (int row = 0; row < 5; ++row) EXPECT_EQ(HiddenRowText(row)[0], 'A' + row);
  for (int row = 5; row < 23; ++row) EXPECT_EQ(HiddenRowText(row)[0], 'A' + row + 1);
  ExpectCell(5, 0, 'G', 7, 1);
  for (int col = 0; col < 80; ++col) ExpectBlankCell(23, col, 0);
  EXPECT_EQ(HiddenRowText(24)[0], 'Y');
}

TEST_F(MonitorTest, DeleteLineOnTheTwentyFifthLineErasesItAlone) {
  FillRows();
  SendToMonitor(At(24, 9) + Esc + "M");
  for (int col = 0; col < 80; ++col) ExpectBlankCell(24, col, 1);
  for (int row = 0; row < 24; ++row) EXPECT_EQ(HiddenRowText(row)[0], 'A' + row);
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(MonitorTest, ClearScreenLeavesTheTwentyFifthLine) {
  FillRows();
  // Erasing uses the colours in force at that moment, so the cleared rows turn to background 2
  // while the 25th line stays 7 on 1.
  SendToMonitor(Esc + "m72" + Esc + "E");
  for (int row = 0; row < 24; ++row)
    for (int col = 0; col < 80; col += 13) ExpectBlankCell(row, col, 2);
  ExpectCell(24, 0, 'Y', 7, 1);
  // The program's clear: 25th line first, then the rest.
  SendToMonitor(At(24, 0) + Esc + "K" + At(0, 0) + Esc + "E");
  for (int col = 0; col < 80; ++col) ExpectBlankCell(24, col, 2);
}

TEST_F(MonitorTest, EraseToLineEndFromTheCursor) {
  // The cell under the cursor is erased too: from column 4 on, the row becomes background 4, and
  // "ABCD" stays. The 'X' on the next row shows that the erase stops at column 79.
  SendToMonitor(At(2, 0) + "ABCDEFGH" + At(3, 0) + "X" + Esc + "m74" + At(2, 4) + Esc + "K");
  EXPECT_EQ(HiddenRowText(2).substr(0, 8), "ABCD    ");
  ExpectCell(2, 3, 'D', 7, 0);
  for (int col = 4; col < 80; ++col) ExpectBlankCell(2, col, 4);
  ExpectCell(3, 0, 'X', 7, 0);
}

TEST_F(MonitorTest, ModesAreKept) {
  // Mode 5 has the opposite sense to the others: x5 hides the cursor and y5 shows it. A '?' in
  // place of the digit changes no mode and only records which letter came before it.
  SendToMonitor(Esc + "x1" + Esc + "x4" + Esc + "x5" + Esc + "y?");
  EXPECT_TRUE(Monitor.StatusLineEnabled);
  EXPECT_TRUE(Monitor.BlockCursor);
  EXPECT_FALSE(Monitor.CursorVisible);
  EXPECT_EQ(Monitor.ModeQuery, 'y');
  SendToMonitor(Esc + "y1" + Esc + "y4" + Esc + "y5" + Esc + "x?");
  EXPECT_FALSE(Monitor.StatusLineEnabled);
  EXPECT_FALSE(Monitor.BlockCursor);
  EXPECT_TRUE(Monitor.CursorVisible);
  EXPECT_EQ(Monitor.ModeQuery, 'x');
}

TEST_F(MonitorTest, NormalVideoClearsReverseAttributeAndMask) {
  SetMonitorField(MonAttribute, 0x80);
  PokeWord(MonitorDataSegment(), MonGlyphMask, 0xFFFF);
  SendToMonitor(Esc + "qA");
  EXPECT_EQ(MonitorField(MonAttribute), 0);
  EXPECT_EQ(HiddenAttribute(0, 0), 0);
  ExpectCell(0, 0, 'A', 7, 0);
}

// Kept at namespace scope so that the bell lambda needs no capture.
int BellsHeard = 0;

TEST_F(MonitorTest, BellCountsAndCallsTheHost) {
  BellsHeard = 0;
  SendToMonitor("\a\a");
  EXPECT_EQ(Monitor.BellCount, 2u);
  Host.Bell = [] { ++BellsHeard; };
  SendToMonitor("\a");
  EXPECT_EQ(Monitor.BellCount, 3u);
  EXPECT_EQ(BellsHeard, 1);
}

TEST_F(MonitorTest, RecorderAppendsEveryByteWhenOn) {
  SendToMonitor("ab");
  EXPECT_TRUE(Monitor.Recorded.empty());
  Monitor.RecordOutput = true;
  // "Y8 " addresses row 24 ('8' is 56), column 0. The zero byte is added as a counted string,
  // because inside a literal it would end the text early. The recorder must keep escapes, zero and
  // bell as raw bytes.
  const std::string bytes = Esc + "Y8 " + Esc + "K" + std::string(1, '\0') + "\a";
  SendToMonitor(bytes);
  EXPECT_EQ(Monitor.Recorded, bytes);
}

TEST_F(MonitorTest, DrawingReachesTheSelectedFieldWhateverTheControlPort) {
  PortOut(FieldPagePort, 125);
  PortOut(VideoControlPort, 0xF8);  // the monitor programs the board itself
  SendToMonitor(Esc + "m16" + "A");
  // Drawing has to leave the port reading as the program last set it.
  EXPECT_EQ(PortIn(VideoControlPort), 0xF8);
  ExpectCell(0, 0, 'A', 1, 6, OddField);
  EXPECT_EQ(HiddenRowText(0, OddField)[0], 'A');
  EXPECT_EQ(HiddenRowText(0, EvenField)[0], 0);
  SendToMonitor(Esc + "E");
  ExpectBlankCell(0, 0, 6, OddField);
  // The clear used background 6, so a pixel still 0 in the even field shows that only the selected
  // field was touched.
  EXPECT_EQ(PixelColor(0, 0, EvenField), 0);
}

}  // namespace
