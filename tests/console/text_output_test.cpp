/*
 * Tests the console's text output against a simulated monitor, through the bytes it receives and
 * through the video memory that results. Cursor calls count from one, while the monitor's fields,
 * escape sequences and video offsets count from zero, so expected values are often one less than
 * the arguments. Tests call Sent() before the step they examine, to drop bytes recorded earlier.
 * The later tests draw single cells with DrawGlyph and compare the planes with the glyph font or
 * with the monitor's own drawing.
 */
#include <cstring>
#include <memory>
#include <string>

#include "console_fixture.h"
#include "platform/font/glyph_font.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "platform/video.h"

namespace {

class TextOutputTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    InitConsole();
    ClearScreen();  // blank cells with spaces in the hidden lines
    // Drops the bytes that setup itself has sent, so a test's first Sent() shows only its own
    // output.
    Sent();
  }
};

// Builds a cursor address from zero-based positions by adding 32 to each: At(24, 35) ends in
// char(56) and char(67).
std::string At(int row, int column) { return Esc + "Y" + char(32 + row) + char(32 + column); }

void FillCell(int row, int column, uint8_t value) {
  for (int plane = 0; plane < 3; ++plane)
    for (int k = 0; k < GlyphHeight; ++k)
      Video.Planes[EvenField][plane][row * 2048 + k * 128 + column] = value;
}

// Every pixel of the cell: fg where the glyph of ch has its bit, bg elsewhere.
void ExpectGlyph(int row, int column, uint8_t ch, uint8_t fg, uint8_t bg) {
  for (int k = 0; k < GlyphHeight; ++k)
    for (int b = 0; b < 8; ++b) {
      const bool on = GlyphFont[ch * GlyphHeight + k] & (0x80 >> b);
      // A failed ASSERT leaves just this helper, so the hidden text check below is skipped but the
      // calling test goes on.
      ASSERT_EQ(PixelColor(column * 8 + b, row * 9 + k), on ? fg : bg)
          << "char " << int(ch) << " line " << k << " pixel " << b;
    }
  EXPECT_EQ(uint8_t(HiddenRowText(row)[column]), ch);
}

TEST_F(TextOutputTest, MoveCursorSendsRowThenColumnOnlyForScreenPositions) {
  struct Case {
    uint8_t column, row;
    std::string bytes;
  };
  // Column 1, row 25 becomes row byte 24 + 32 = 56, '8', and column byte 32, a space. Column 80
  // gives 79 + 32 = 111. Zero, or anything past column 80 or row 25, must send nothing at all.
  const Case cases[] = {
      {1, 25, Esc + "Y8 "}, {80, 1, Esc + "Y" + char(32) + char(111)},
      {10, 3, At(2, 9)},    {81, 1, ""},
      {0, 5, ""},           {5, 0, ""},
      {5, 26, ""},          {255, 255, ""},
  };
  for (const Case& c : cases) {
    MoveCursor(c.column, c.row);
    EXPECT_EQ(Sent(), c.bytes) << int(c.column) << "," << int(c.row);
  }
}

TEST_F(TextOutputTest, CursorPositionReadsBackOneBased) {
  MoveCursor(10, 3);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 3);
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(TextOutputTest, ClearScreenClearsThe25thLineToo) {
  SendToMonitor(At(24, 0) + "status" + At(3, 0) + "text");
  Sent();
  ClearScreen();
  // The cursor goes to row 24, column 0 first, so that ESC K erases the 25th line; then come the
  // home position and ESC E for the rest.
  EXPECT_EQ(Sent(), (std::string{27, 89, 56, 32, 27, 75, 27, 89, 32, 32, 27, 69}));
  EXPECT_EQ(HiddenRowText(24), std::string(80, ' '));
  EXPECT_EQ(HiddenRowText(3), std::string(80, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(TextOutputTest, GlyphStreamDrawsTheArrowsOnThe25thLine) {
  SetForeground(6);
  SetBackground(1);
  MoveCursor(32, 25);
  Sent();
  TextStream& out = StandardOutput();
  AssignGlyphOutput(out);
  OpenOutput(out);
  Write(char(25), char(27), char(24), char(26));

  // The glyph codes themselves are not sent, only one cursor address at the end. Four glyphs from
  // zero-based column 31 leave the cursor at 35.
  EXPECT_EQ(Sent(), At(24, 35));
  EXPECT_EQ(MonitorField(MonCursorColumn), 35);
  EXPECT_EQ(CursorColumn(), 36);
  const uint8_t arrows[] = {25, 27, 24, 26};
  for (int i = 0; i < 4; ++i) ExpectGlyph(24, 31 + i, arrows[i], 6, 1);
  EXPECT_EQ(HiddenRowText(24).substr(30, 6), std::string(" ") + "\x19\x1B\x18\x1A" + " ");
  EXPECT_EQ(PortIn(VideoControlPort), 0x78);

  // Assigning and opening the same stream again takes the glyph driver off it, so the next
  // character travels as a byte.
  AssignConsole(out);
  OpenOutput(out);
  Write("x");
  EXPECT_EQ(Sent(), "x");
}

TEST_F(TextOutputTest, GlyphStreamLeavesBellBackspaceAndLineEndsToTheMonitor) {
  TextStream& out = StandardOutput();
  AssignGlyphOutput(out);
  OpenOutput(out);
  MoveCursor(1, 1);
  Sent();
  const uint32_t bells = Monitor.BellCount;
  // Code 27 is drawn in column 0 instead of starting an escape sequence, 'A' goes to column 1,
  // backspace returns there and 'B' replaces it. Carriage return and line feed then leave the
  // cursor at row 1, column 0.
  Write(char(27), 'A', char(8), 'B', char(13), char(10), char(7));

  EXPECT_EQ(Sent(), (std::string{8, 13, 10, 7} + At(1, 0)));
  // The literal is split because in one piece the B would be read as another hex digit of the
  // escape.
  EXPECT_EQ(HiddenRowText(0).substr(0, 3),
            "\x1B"
            "B ");
  EXPECT_EQ(Monitor.BellCount, bells + 1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(TextOutputTest, EmptyGlyphWriteOnlyPlacesTheCursor) {
  TextStream& out = StandardOutput();
  AssignGlyphOutput(out);
  OpenOutput(out);
  MoveCursor(7, 4);
  Sent();
  Write();
  EXPECT_EQ(Sent(), At(3, 6));
}

TEST_F(TextOutputTest, GlyphStreamCannotBeOpenedForInput) {
  TextStream& in = StandardInput();
  AssignGlyphOutput(in);
  OpenInput(in);
  EXPECT_EQ(TakeIoCode(), 5);
  EXPECT_EQ(in.Mode, StreamMode::Closed);
}

// Colour pairs chosen so that each of the four plane sets is empty in some and not in others.
TEST_F(TextOutputTest, DrawGlyphPaintsTheCellInTheMonitorsColours) {
  // In {3, 1} blue is in both colours, red only in the foreground and green in neither. {5, 6}
  // adds a plane that only the background has, and {4, 4} leaves no plane where the glyph's shape
  // could show.
  const uint8_t pairs[][2] = {{3, 1}, {1, 2}, {7, 0}, {0, 7}, {5, 6}, {4, 4}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << int(p[0]) << " on " << int(p[1]));
    SetForeground(p[0]);
    SetBackground(p[1]);
    FillCell(7, 40, 0xA5);
    FillCell(7, 41, 0x3C);
    // A value other than 0x78 shows that DrawGlyph puts back what it found in the port, not a
    // constant.
    PortOut(VideoControlPort, 0x7B);
    SetMonitorField(MonAttribute, 0x05);
    MoveCursor(41, 8);
    DrawGlyph('g');
    ExpectGlyph(7, 40, 'g', p[0], p[1]);
    EXPECT_EQ(HiddenAttribute(7, 40), 0x05);
    EXPECT_EQ(MonitorField(MonCursorColumn), 41);
    EXPECT_EQ(PortIn(VideoControlPort), 0x7B);
    EXPECT_EQ(Video.Planes[EvenField][PlaneRed][7 * 2048 + 41], 0x3C) << "next cell touched";
  }
}

// The glyph driver and the monitor draw the same cell for every colour pair, glyph mask,
// fill mode and control port value: both follow the colours, one through the selectors.
TEST_F(TextOutputTest, DrawGlyphMatchesTheMonitorsCellForEveryColourPair) {
  struct Variant {
    uint16_t mask;
    uint8_t noBackground, port;
  };
  const Variant variants[] = {{0x0000, 0, 0x78},
                              {0xFFFF, 0, 0xF8},
                              {0x80F0, 0, 0x0F},
                              {0x0000, 1, 0x7B},
                              {0x0F81, 1, 0x78}};
  constexpr int Row = 6, MonitorColumn = 10, GlyphColumn = 20;
  for (const Variant& v : variants)
    for (uint8_t ch : {uint8_t('A'), uint8_t('g'), uint8_t('~')})
      for (uint8_t fg = 0; fg < 8; ++fg)
        for (uint8_t bg = 0; bg < 8; ++bg) {
          SCOPED_TRACE(testing::Message()
                       << int(fg) << " on " << int(bg) << " char " << int(ch) << " mask " << v.mask
                       << " no fill " << int(v.noBackground));
          SetForeground(fg);
          SetBackground(bg);
          PokeWord(MonitorDataSegment(), MonGlyphMask, v.mask);
          SetMonitorField(MonNoBackground, v.noBackground);
          // Both cells start from the same pattern, so a plane that one route writes and the other
          // leaves alone shows up as a difference.
          FillCell(Row, MonitorColumn, 0xA5);
          FillCell(Row, GlyphColumn, 0xA5);
          PortOut(VideoControlPort, v.port);

          SendToMonitor(At(Row, MonitorColumn) + char(ch));
          MoveCursor(GlyphColumn + 1, Row + 1);
          DrawGlyph(ch);

          EXPECT_EQ(PortIn(VideoControlPort), v.port);
          for (int plane = 0; plane < 3; ++plane)
            for (int k = 0; k < GlyphHeight; ++k) {
              const uint8_t* line = &Video.Planes[EvenField][plane][Row * 2048 + k * 128];
              ASSERT_EQ(line[GlyphColumn], line[MonitorColumn])
                  << "plane " << plane << " line " << k;
            }
          ASSERT_EQ(HiddenRowText(Row)[GlyphColumn], HiddenRowText(Row)[MonitorColumn]);
          ASSERT_EQ(HiddenAttribute(Row, GlyphColumn), HiddenAttribute(Row, MonitorColumn));
        }
}

// Overlapping plane sets show the fixed order: clear, set, inverse glyph, glyph; an empty
// selector skips its step.
TEST_F(TextOutputTest, DrawGlyphWritesItsPlaneSetsInOrder) {
  const uint8_t* glyph = &GlyphFont['A' * GlyphHeight];
  struct Case {
    uint8_t clear, set, inverse, glyph;
    int last;  // 0 clear, 1 set, 2 inverse glyph, 3 glyph, -1 none
  };
  // A selector of 0x00 lets its step write all three planes and 0x70 skips it. In the third case
  // clear and set both run, so the later one wins and the cell ends as 0xFF.
  const Case cases[] = {
      {0x00, 0x00, 0x00, 0x00, 3}, {0x00, 0x00, 0x00, 0x70, 2},  {0x00, 0x00, 0x70, 0x70, 1},
      {0x00, 0x70, 0x70, 0x70, 0}, {0x70, 0x70, 0x70, 0x70, -1}, {0x70, 0x00, 0x70, 0x70, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "last step " << c.last);
    FillCell(4, 9, 0x5A);
    const uint16_t fields[4] = {MonClearPlanes, MonSetPlanes, MonInverseGlyphPlanes,
                                MonGlyphPlanes};
    const uint8_t selectors[4] = {c.clear, c.set, c.inverse, c.glyph};
    for (int i = 0; i < 4; ++i) {
      SetMonitorField(fields[i], selectors[i]);
      PokeWord(MonitorDataSegment(), uint16_t(fields[i] + 1), RedSegment);
    }
    MoveCursor(10, 5);
    DrawGlyph('A');
    for (int k = 0; k < GlyphHeight; ++k) {
      const uint8_t want[] = {0x00, 0xFF, uint8_t(~glyph[k]), glyph[k]};
      const uint8_t expected = c.last < 0 ? 0x5A : want[c.last];
      for (int plane = 0; plane < 3; ++plane)
        EXPECT_EQ(Video.Planes[EvenField][plane][4 * 2048 + k * 128 + 9], expected)
            << "plane " << plane << " line " << k;
    }
  }
}

TEST_F(TextOutputTest, DrawGlyphWithoutBackgroundKeepsTheOtherPlanes) {
  SetForeground(3);  // blue in both colours, red the glyph's, green in neither
  SetBackground(1);
  FillCell(2, 5, 0xA5);
  // With the fill on, blue would become 0xFF and green 0x00. With this flag only red, the plane
  // that carries the glyph's shape, is written.
  SetMonitorField(MonNoBackground, 1);
  MoveCursor(6, 3);
  DrawGlyph('A');
  const uint8_t* glyph = &GlyphFont['A' * GlyphHeight];
  for (int k = 0; k < GlyphHeight; ++k) {
    const uint16_t at = uint16_t(2 * 2048 + k * 128 + 5);
    EXPECT_EQ(Video.Planes[EvenField][PlaneBlue][at], 0xA5) << k;
    EXPECT_EQ(Video.Planes[EvenField][PlaneGreen][at], 0xA5) << k;
    EXPECT_EQ(Video.Planes[EvenField][PlaneRed][at], glyph[k]) << k;
  }
  EXPECT_EQ(HiddenRowText(2)[5], 'A');
}

TEST_F(TextOutputTest, GlyphMaskInvertsAlternateLinesAndMarksTheAttribute) {
  SetForeground(7);
  SetBackground(0);
  PokeWord(MonitorDataSegment(), MonGlyphMask, 0x80F0);
  MoveCursor(1, 1);
  DrawGlyph('A');
  const uint8_t* glyph = &GlyphFont['A' * GlyphHeight];
  for (int k = 0; k < GlyphHeight; ++k)
    EXPECT_EQ(Video.Planes[EvenField][PlaneGreen][k * 128], glyph[k] ^ (k % 2 ? 0x80 : 0xF0)) << k;
  EXPECT_EQ(HiddenAttribute(0, 0), 0x80);
}

TEST_F(TextOutputTest, DrawGlyphPastTheLastColumnDrawsNothing) {
  for (uint8_t column : {uint8_t(80), uint8_t(200)}) {
    MoveCursor(1, 3);
    // MoveCursor refuses columns above 80, so the field is set directly. The cursor must still
    // advance by one although nothing is drawn.
    SetMonitorField(MonCursorColumn, column);
    auto before = std::make_unique<uint8_t[]>(sizeof Video.Planes);
    std::memcpy(before.get(), Video.Planes, sizeof Video.Planes);
    const uint8_t port = PortIn(VideoControlPort);
    DrawGlyph('A');
    EXPECT_EQ(std::memcmp(before.get(), Video.Planes, sizeof Video.Planes), 0) << int(column);
    EXPECT_EQ(PortIn(VideoControlPort), port);
    EXPECT_EQ(MonitorField(MonCursorColumn), column + 1);
  }
}

}  // namespace
