// The window's frame: placement in the window, the sharp scaling's multiples, the start
// size, the cursor over the frame, its blink, the screenshot numbers.
#include "host/frame.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/font/glyph_font.h"

namespace {

using S = FrameScaling;
using F = FrameAspect;

// Sharp takes the largest rectangle of the wanted shape and centres it: 1600x900 at 4:3 gives
// 1200x900 with (1600 - 1200) / 2 = 200 left. Integer takes whole multiples of 640x450 that fit
// and rounds an odd rest down: in 1279x900 two across would need 1280, so one remains at (1279 -
// 640) / 2 = 319. Stretch fills the window whatever its shape.
TEST(Frame, PlacesTheFrame) {
  const struct {
    int W, H;
    F Aspect;
    S Scaling;
    FrameRect Rect;
  } cases[] = {
      {1200, 900, F::Crt43, S::Sharp, {0, 0, 1200, 900}},
      {1600, 900, F::Crt43, S::Sharp, {200, 0, 1200, 900}},   // bars left and right
      {1200, 1200, F::Crt43, S::Sharp, {0, 150, 1200, 900}},  // bars above and below
      {1920, 1080, F::Crt43, S::Sharp, {240, 0, 1440, 1080}},
      {1280, 900, F::Square, S::Sharp, {0, 0, 1280, 900}},
      {1280, 1000, F::Square, S::Sharp, {0, 50, 1280, 900}},
      {1280, 900, F::Square, S::Integer, {0, 0, 1280, 900}},
      {1300, 1000, F::Square, S::Integer, {10, 50, 1280, 900}},
      {1279, 900, F::Square, S::Integer, {319, 225, 640, 450}},
      {1200, 900, F::Crt43, S::Integer, {280, 225, 640, 450}},  // 2 x 2 would be too wide
      {1920, 1440, F::Crt43, S::Integer, {0, 45, 1920, 1350}},  // 3 x 3 is the closest
      {320, 240, F::Crt43, S::Integer, {0, 0, 320, 240}},       // below one multiple: fitted
      {1000, 700, F::Crt43, S::Stretch, {0, 0, 1000, 700}},
  };
  for (const auto& c : cases) {
    const FrameRect rect = PlaceFrame(c.W, c.H, c.Aspect, c.Scaling);
    EXPECT_EQ(rect, c.Rect) << c.W << "x" << c.H << " scaling " << int(c.Scaling) << ": " << rect.X
                            << "," << rect.Y << " " << rect.W << "x" << rect.H;
  }
}

// Each direction is divided on its own and rounded up, so the two multiples may differ: 3840 / 640
// = 6, but 2880 / 450 = 6.4 gives 7. The limit then caps the texture, not the rectangle: 2048
// holds 3 x 640 = 1920 and 4 x 450 = 1800, one more of either would exceed it. A rectangle smaller
// than the frame still gets 1.
TEST(Frame, SharpScalingGoesUpToTheNextWholeMultiple) {
  const struct {
    FrameRect Rect;
    int Limit, Kx, Ky;
  } cases[] = {
      {{0, 0, 1200, 900}, 16384, 2, 2},
      {{0, 0, 1440, 1080}, 16384, 3, 3},
      {{0, 0, 640, 450}, 16384, 1, 1},
      {{0, 0, 400, 300}, 16384, 1, 1},
      {{0, 0, 3840, 2880}, 16384, 6, 7},
      {{0, 0, 3840, 2880}, 2048, 3, 4},  // the renderer's largest texture
  };
  for (const auto& c : cases) {
    int kx = 0, ky = 0;
    SharpMultiples(c.Rect, c.Limit, &kx, &ky);
    EXPECT_EQ(kx, c.Kx) << c.Rect.W << "x" << c.Rect.H;
    EXPECT_EQ(ky, c.Ky) << c.Rect.W << "x" << c.Rect.H;
  }
  // 1280x900 is exactly 2 x 2 of 640x450, while 1200 / 640 = 1.875 fails on the width alone.
  EXPECT_TRUE(IsWholeMultiple({0, 0, 1280, 900}));
  EXPECT_FALSE(IsWholeMultiple({0, 0, 1200, 900}));
}

// The preferred size stays while it is within 90 % of the desktop's height: 900 fits in 972 of
// 1080. Otherwise the height shrinks and the width follows the shape: 768 gives 691, and 691 * 4 /
// 3 is 921 rounded down; 800 gives 720, and 720 * 1280 / 900 is 1024.
TEST(Frame, StartSize) {
  const struct {
    int DesktopW, DesktopH;
    F Aspect;
    int W, H;
  } cases[] = {
      {1920, 1080, F::Crt43, 1200, 900}, {1920, 1080, F::Square, 1280, 900},
      {1366, 768, F::Crt43, 921, 691},                                 // 90 % of the height at 4:3
      {1280, 800, F::Square, 1024, 720}, {0, 0, F::Crt43, 1200, 900},  // the desktop's size unknown
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    InitialWindowSize(c.DesktopW, c.DesktopH, c.Aspect, &w, &h);
    EXPECT_EQ(w, c.W) << c.DesktopW << "x" << c.DesktopH;
    EXPECT_EQ(h, c.H) << c.DesktopW << "x" << c.DesktopH;
  }
}

// Both sides of each change are tested: at 529 one millisecond is left, at 530 the new phase has
// its full 530 ahead, so the time to the next change is not 0 on the boundary itself.
TEST(Frame, CursorBlinksIn530MsPhases) {
  const struct {
    uint64_t Ms;
    bool On;
    uint64_t ToNext;
  } cases[] = {
      {0, true, 530}, {529, true, 1}, {530, false, 530}, {1059, false, 1}, {1060, true, 530}};
  for (const auto& c : cases) {
    EXPECT_EQ(CursorBlinkOn(c.Ms), c.On) << c.Ms;
    EXPECT_EQ(MsToNextBlink(c.Ms), c.ToNext) << c.Ms;
  }
}

// A display of one colour per line of a field, so every frame line tells where it came from.
struct Built {
  // One colour index per pixel, DisplayWidth to a line, with 225 or 450 lines; Argb holds the
  // finished frame, which has FrameHeight lines in both modes.
  std::vector<uint8_t> Indices;
  std::vector<uint32_t> Argb;
};

// Line n gets index n % 7 + 1, so neighbouring lines differ and a frame line taken from the one
// above or below shows up as a wrong colour.
Built Build(bool interlaced, bool cursorVisible, bool block, int column, int row, bool shown) {
  DisplayFrame display{};
  display.Interlaced = interlaced;
  display.Lines = interlaced ? 450 : 225;
  display.CursorVisible = cursorVisible;
  display.CursorBlock = block;
  display.CursorColumn = uint8_t(column);
  display.CursorRow = uint8_t(row);
  Built built;
  built.Indices.resize(size_t(DisplayWidth) * size_t(display.Lines));
  for (int line = 0; line < display.Lines; ++line)
    for (int x = 0; x < DisplayWidth; ++x)
      built.Indices[size_t(line) * DisplayWidth + x] = uint8_t(line % 7 + 1);
  // BuildFrame gets bare pointers without sizes, so both buffers must have their full size before
  // the call.
  built.Argb.resize(size_t(FrameWidth) * FrameHeight);
  BuildFrame(display, built.Indices.data(), shown, built.Argb.data());
  return built;
}

uint32_t At(const Built& b, int x, int y) { return b.Argb[size_t(y) * FrameWidth + x]; }

TEST(Frame, NormalDisplayShowsEachLineTwice) {
  const Built b = Build(false, false, false, 0, 0, true);
  for (int y = 0; y < FrameHeight; y += 37)
    for (int x : {0, 319, 639}) EXPECT_EQ(At(b, x, y), FrameArgb((y / 2) % 7 + 1)) << x << "," << y;
}

TEST(Frame, InterlacedDisplayShowsItsLinesAsTheyAre) {
  const Built b = Build(true, false, false, 0, 0, true);
  for (int y = 0; y < FrameHeight; y += 37) EXPECT_EQ(At(b, 5, y), FrameArgb(y % 7 + 1)) << y;
}

// A text row is 18 frame lines high in both modes. The underline is its last two: row 24 starts at
// 24 * 18 = 432, so they are 448 and 449. The block at row 2 covers 36 to 53.
TEST(Frame, CursorIsTheCellsBottomLineOrTheWholeCellInverted) {
  const struct {
    const char* Name;
    bool Interlaced, Visible, Block, Shown;
    int Column, Row;
    int FirstLine, LastLine;  // frame lines inverted; -1: none
  } cases[] = {
      {"underline at 0,0", false, true, false, true, 0, 0, 16, 17},
      {"underline at 79,24", false, true, false, true, 79, 24, 448, 449},
      {"block at 10,2", false, true, true, true, 10, 2, 36, 53},
      {"interlaced underline", true, true, false, true, 3, 1, 34, 35},
      {"blink phase off", false, true, true, false, 10, 2, -1, -1},
      {"cursor off", false, false, true, true, 10, 2, -1, -1},
  };
  for (const auto& c : cases) {
    const Built b = Build(c.Interlaced, c.Visible, c.Block, c.Column, c.Row, c.Shown);
    // Only the indices of this second build are used; they depend on the interlace flag alone, so
    // the cursor arguments don't matter here.
    const Built plain = Build(c.Interlaced, false, false, 0, 0, false);
    for (int y = 0; y < FrameHeight; ++y) {
      for (int x = 0; x < FrameWidth; ++x) {
        const bool inCell = y >= c.FirstLine && y <= c.LastLine && x / 8 == c.Column;
        const int index = plain.Indices[size_t(c.Interlaced ? y : y / 2) * DisplayWidth + x];
        // Inverting flips all three colour bits, 1 becoming 6 and 7 becoming 0. The result differs
        // from the original for every index, so a missing cursor cannot pass unnoticed.
        const uint32_t expected = inCell ? FrameArgb(index ^ 7) : FrameArgb(index);
        if (At(b, x, y) != expected) {
          ADD_FAILURE() << c.Name << ": pixel " << x << "," << y;
          // Ends the outer loop too, so a misplaced cursor reports its first wrong pixel instead
          // of thousands.
          y = FrameHeight;
          break;
        }
      }
    }
  }
}

TEST(Frame, NoticeIsTheTextInTheMachinesFont) {
  std::vector<uint32_t> argb;
  int w = 0, h = 0;
  BuildNotice("AB", GlyphFont, argb, &w, &h);
  // Four pixels of margin on each side make the extra 8. These checks must stop the test on
  // failure, because the loops below index argb by this width.
  ASSERT_EQ(w, 2 * 8 + 8);
  ASSERT_EQ(h, 18 + 8);
  for (int i = 0; i < 2; ++i) {
    const uint8_t* glyph = GlyphFont + size_t('A' + i) * GlyphHeight;
    for (int line = 0; line < 18; ++line)
      for (int x = 0; x < 8; ++x) {
        // Each glyph byte is one line with its leftmost pixel in the top bit, and line / 2 shows
        // each of the nine lines twice.
        const bool lit = glyph[line / 2] & (0x80 >> x);
        EXPECT_EQ(argb[size_t(4 + line) * w + 4 + i * 8 + x] == FrameArgb(7), lit);
      }
  }
}

}  // namespace

namespace {

TEST(Frame, ALongNoticeIsCutWithAnEllipsisToFitTheFrame) {
  EXPECT_EQ(FitNoticeText("saved ~/pics/a.png"), "saved ~/pics/a.png");
  const std::string exact(NoticeColumns, 'x');
  EXPECT_EQ(FitNoticeText(exact), exact);
  // Two characters too many cost five: the dots take the last three columns, so the cut text is
  // again exactly NoticeColumns long.
  const std::string cut = FitNoticeText(exact + "yz");
  EXPECT_EQ(cut.size(), NoticeColumns);
  EXPECT_EQ(cut, std::string(NoticeColumns - 3, 'x') + "...");
  // Placed 8 pixels in, the widest notice ends inside the frame.
  std::vector<uint32_t> argb;
  int w = 0, h = 0;
  BuildNotice(cut, GlyphFont, argb, &w, &h);
  EXPECT_LE(8 + w, FrameWidth);
}

}  // namespace
