// The terminal's cells: text screens read from the machine, and the bytes of a redraw.
#include "host/terminal/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/font/glyph_font.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

const std::string Esc = "\x1b";

struct Screen {
  DisplayFrame Frame;
  std::vector<uint8_t> Indices;
  uint8_t Codes[DisplayColumns * DisplayRows];
  TermCell Cells[DisplayColumns * DisplayRows];
  bool Text;
};

// The screen as the terminal front-end reads it.
void Read(Screen& s) {
  s.Frame = QueryDisplay();
  s.Indices.assign(size_t(DisplayWidth) * s.Frame.Lines, 0);
  ComposeDisplay(s.Frame, s.Indices.data());
  ComposeCharacters(s.Codes);
  s.Text = ReadTextScreen(s.Frame, s.Indices.data(), s.Codes, s.Cells);
}

// A cell as the glyph driver draws one (1-based position), straight into the even field.
void PutCell(int column, int row, uint8_t code, int fg, int bg) {
  const uint32_t cell = TextLineOffset(uint32_t(row - 1), 0, uint32_t(column - 1));
  for (int k = 0; k < GlyphHeight; ++k) {
    const uint8_t bits = GlyphFont[code * GlyphHeight + k];
    for (int plane = 0; plane < 3; ++plane) {
      Video.Planes[EvenField][plane][cell + uint32_t(k) * LineBytes] =
          uint8_t(((fg >> plane) & 1 ? bits : 0) | ((bg >> plane) & 1 ? ~bits : 0));
    }
  }
  Video.Planes[EvenField][PlaneGreen][cell + HiddenCharacterLine] = code;
  ++Video.Generation;
}

const TermCell& At(const Screen& s, int column, int row) {
  return s.Cells[(row - 1) * DisplayColumns + (column - 1)];
}

using TextScreenTest = MachineTest;

TEST_F(TextScreenTest, CellsCarryTheCharacterAndTheColoursOfTheirPixels) {
  // Through the monitor: white on blue, then white on red, as the list highlights a name.
  SendToMonitor(Esc + "m71" + Esc + "E" + Esc + "Y\"#AB" + Esc + "m72" + "CD");
  // As the glyph driver draws them: a box-drawing character, an arrow (code 24), a full
  // block whose background shows nowhere, and code 0.
  PutCell(8, 3, 0xC4, 7, 1);
  PutCell(9, 3, 24, 7, 1);
  PutCell(10, 3, 0xDB, 7, 1);
  PutCell(11, 3, 0, 7, 1);
  Screen s;
  Read(s);
  ASSERT_TRUE(s.Text);
  EXPECT_EQ(At(s, 4, 3), (TermCell{U'A', 7, 1}));
  EXPECT_EQ(At(s, 5, 3), (TermCell{U'B', 7, 1}));
  EXPECT_EQ(At(s, 6, 3), (TermCell{U'C', 7, 2}));
  EXPECT_EQ(At(s, 7, 3), (TermCell{U'D', 7, 2}));
  EXPECT_EQ(At(s, 8, 3), (TermCell{U'\u2500', 7, 1}));
  EXPECT_EQ(At(s, 9, 3), (TermCell{U'\u2191', 7, 1}));
  EXPECT_EQ(At(s, 10, 3), (TermCell{U'\u2588', 7, TermAny}));
  EXPECT_EQ(At(s, 11, 3), (TermCell{U' ', TermAny, 1}));
  // A space shows only its background.
  EXPECT_EQ(At(s, 1, 1), (TermCell{U' ', TermAny, 1}));
}

TEST_F(TextScreenTest, PixelsThatAreNotTheGlyphMakeAPictureScreen) {
  SendToMonitor(Esc + "m71" + Esc + "E" + "Hello");
  Screen s;
  Read(s);
  ASSERT_TRUE(s.Text);

  struct Case {
    const char* Name;
    void (*Change)();
  };
  const Case cases[] = {
      // One pixel of another colour in the background of a space.
      {"pixel over a space", [] { PokeByte(RedSegment, uint16_t(10 * 2048 + 40), 0x01); }},
      // A third colour inside a letter: the red plane's line 4 of the H full, so its
      // background pixels there turn magenta.
      {"third colour in a letter", [] { PokeByte(RedSegment, 4 * 128, 0xFF); }},
      // A glyph of the right shape over the wrong hidden character.
      {"hidden character not shown",
       [] {
         PutCell(3, 1, 'X', 7, 1);
         Video.Planes[EvenField][PlaneGreen][2 + HiddenCharacterLine] = 'Y';
       }},
      // The interlaced display is a picture whatever its text.
      {"interlaced display",
       [] {
         PortOut(CrtcIndexPort, 8);
         PortOut(CrtcDataPort, 1);
       }},
  };
  for (const Case& c : cases) {
    StartMachine();
    SendToMonitor(Esc + "m71" + Esc + "E" + "Hello");
    c.Change();
    Read(s);
    EXPECT_FALSE(s.Text) << c.Name;
  }
}

TEST_F(TextScreenTest, HiddenPlanesChangeTheColoursNotTheText) {
  SendToMonitor(Esc + "m71" + Esc + "E" + "Hi");
  PortOut(VideoControlPort, 0x7C);  // blue plane hidden: white shows as yellow, blue as black
  Screen s;
  Read(s);
  ASSERT_TRUE(s.Text);
  EXPECT_EQ(At(s, 1, 1), (TermCell{U'H', 6, 0}));
}

// ---- Redraws.

TermGrid Grid(int columns, int rows, TermCell fill) {
  TermGrid grid;
  grid.Reset(columns, rows, fill);
  return grid;
}

TEST(UpdateCellsTest, OnlyChangedCellsAreSent) {
  TermGrid want = Grid(20, 3, TermCell{U' ', 7, 1});
  TermGrid shown = Grid(20, 3, UnknownCell);
  std::string out;
  UpdateCells(want, shown, TermColours::Ansi8, out);
  // Everything, once: one move, the colours once, 60 spaces, back to the default colours.
  EXPECT_EQ(out.substr(0, 14), "\x1b[1;1H\x1b[37;44m");
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 60);
  EXPECT_EQ(out.substr(out.size() - 3), "\x1b[m");
  EXPECT_EQ(shown.Cells, want.Cells);

  out.clear();
  UpdateCells(want, shown, TermColours::Ansi8, out);
  EXPECT_EQ(out, "") << "nothing changed";

  want.At(5, 1) = TermCell{U'X', 7, 2};
  out.clear();
  UpdateCells(want, shown, TermColours::Ansi8, out);
  EXPECT_EQ(out, "\x1b[2;6H\x1b[37;41mX\x1b[m");

  // Two changes close together: the cells between are sent again rather than moved over;
  // far apart: a move.
  want.At(1, 2) = TermCell{U'a', 7, 1};
  want.At(4, 2) = TermCell{U'b', 7, 1};
  want.At(15, 2) = TermCell{U'\u2588', 2, TermAny};
  out.clear();
  UpdateCells(want, shown, TermColours::Ansi8, out);
  EXPECT_EQ(out, "\x1b[3;2H\x1b[37;44ma  b\x1b[3;16H\x1b[31m\xe2\x96\x88\x1b[m");
  EXPECT_EQ(shown.At(15, 2), (TermCell{U'\u2588', 2, 1}));
}

TEST(UpdateCellsTest, AColourNoPixelShowsKeepsWhatIsThere) {
  TermGrid shown = Grid(4, 1, TermCell{U' ', 3, 1});
  TermGrid want = Grid(4, 1, TermCell{U' ', TermAny, 1});
  std::string out;
  UpdateCells(want, shown, TermColours::Ansi8, out);
  EXPECT_EQ(out, "");
  want.At(2, 0) = TermCell{U' ', TermAny, 4};
  UpdateCells(want, shown, TermColours::Ansi8, out);
  EXPECT_EQ(out, "\x1b[1;3H\x1b[39;42m \x1b[m");
}

TEST(UpdateCellsTest, TheLastColumnLeavesTheCursorWhereItWas) {
  // Without automatic margins the cursor stays on the last column: the next row starts
  // with a move.
  TermGrid want = Grid(3, 2, TermCell{U'x', 7, 0});
  TermGrid shown = Grid(3, 2, UnknownCell);
  std::string out;
  UpdateCells(want, shown, TermColours::Ansi8, out);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[37;40mxxx\x1b[2;1Hxxx\x1b[m");
}

TEST(ColourSequenceTest, AnsiNumbersAndDirectColours) {
  struct Case {
    int8_t Fg, Bg;
    TermColours Colours;
    const char* Sequence;
  };
  const Case cases[] = {
      {7, 1, TermColours::Ansi8, "\x1b[37;44m"},  // white on blue
      {2, 4, TermColours::Ansi8, "\x1b[31;42m"},  // red on green
      {6, 5, TermColours::Ansi8, "\x1b[33;46m"},  // yellow on cyan
      {3, 0, TermColours::Ansi8, "\x1b[35;40m"},  // magenta on black
      {TermDefault, TermDefault, TermColours::Ansi8, "\x1b[39;49m"},
      {6, 1, TermColours::Direct, "\x1b[38;2;255;255;0;48;2;0;0;255m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColourSequence(c.Fg, c.Bg, c.Colours), c.Sequence) << int(c.Fg) << "/" << int(c.Bg);
}

}  // namespace
