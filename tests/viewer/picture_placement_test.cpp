// Whole pictures against giflib's decoding placed as the Z-100 shows them: colour depths,
// the widths and heights where doubling, halving and the questions change, the GIF row
// order, and the interlaced display.
#include <gtest/gtest.h>

#include "viewer/gif_builder.h"

namespace {

using gif::Recipe;

struct SizeCase {
  uint16_t Width, Height;
  int Bits;
  bool Interlaced;
  const char* Answers;  // to the questions, in the order they come
  gif::Options Want;    // what the answers and the size lead to
};

// Options: UseInterlace, HalveHeight, HalveWidth, DoubleWidth.
const SizeCase kSizes[] = {
    {320, 200, 1, false, "", {false, false, false, true}},    // doubled
    {321, 200, 2, false, "", {false, false, false, false}},   // neither doubled nor asked
    {640, 225, 4, false, "", {false, false, false, false}},   // the whole screen, nothing asked
    {641, 100, 8, false, "y", {false, false, true, false}},   // squeezed
    {641, 100, 4, false, "n", {false, false, false, false}},  // columns 640.. clipped
    {200, 226, 8, false, "y", {true, false, false, true}},    // interlaced display
    {200, 226, 4, false, "nY", {false, true, false, true}},   // declined, then smashed
    {321, 300, 2, false, "n<Enter>", {false, true, false, false}},  // Enter is yes
    {321, 300, 1, false, "nn", {false, false, false, false}},       // rows 225.. not seen
    {640, 480, 8, false, "y", {true, false, false, false}},
    {641, 480, 4, true, "yy", {true, false, true, false}},  // interlaced image and display
    {40, 10, 4, true, "", {false, false, false, true}},     // rows 0, 8, 4, 2, 6, 1, 3, ...
    {40, 3, 4, true, "", {false, false, false, true}},      // pass 1 has no rows
    {100, 1, 2, true, "", {false, false, false, true}},     // only pass 0
    {300, 451, 8, true, "ny", {false, true, false, true}},  // interlaced image, smashed
};

class PlacementTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlacementTest, ShowsTheReferencePicture) {
  const SizeCase& c = GetParam();
  Recipe r;
  r.Width = c.Width;
  r.Height = c.Height;
  r.GlobalBits = c.Bits;
  r.Global = gif::Palette(c.Bits);
  r.Interlaced = c.Interlaced;
  const auto rows = gif::Pattern(c.Width, c.Height, c.Bits);
  // Stream order: the rows as the four passes take them.
  if (c.Interlaced) {
    const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (uint32_t y = start[p]; y < c.Height; y += step[p])
        r.Pixels.insert(r.Pixels.end(), rows.begin() + long(y * c.Width),
                        rows.begin() + long((y + 1) * c.Width));
  } else {
    r.Pixels = rows;
  }
  const std::string bytes = gif::Bytes(gif::Build(r));
  const gif::Layout l = gif::Locate(bytes);
  const picture::ViewResult v = picture::View(bytes, c.Answers);
  ASSERT_EQ(v.ExitCode, 0);
  const gif::Decoded d = gif::DecodeFirstImage(bytes, l);
  ASSERT_EQ(d.ErrorCode, 0);
  EXPECT_TRUE(picture::Matches(v.Shot, gif::Place(l, d, c.Want), c.Want.UseInterlace));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlacementTest, ::testing::ValuesIn(kSizes));

// A stream holding three times the pixels of a 40 x 30 image draws the image and nothing
// below it, in either row order; the extra pixels are white, the image has none.
TEST(PlacementBeyondLastRow, ExtraPixelsAreNotDrawn) {
  for (bool interlaced : {false, true}) {
    Recipe r;
    r.Width = 40;
    r.Height = 30;
    r.Global = gif::Palette(4);
    r.Interlaced = interlaced;
    r.Pixels.assign(40 * 30, 2);
    r.Pixels.resize(40 * 90, 7);
    const picture::ViewResult v = picture::View(gif::Bytes(gif::Build(r)), "");
    ASSERT_EQ(v.ExitCode, 0);
    ASSERT_EQ(v.Shot.Height, 225);
    int red = 0, white = 0;
    for (int y = 0; y < 225; ++y)
      for (int x = 0; x < 640; ++x) {
        red += v.Shot.Pixel(x, y) == 2;
        white += v.Shot.Pixel(x, y) == 7;
      }
    EXPECT_EQ(red, 80 * 30) << interlaced;  // doubled: 80 columns of 30 rows
    EXPECT_EQ(white, 0) << interlaced;
  }
}

// The first picture of a run on the interlaced display: both fields start cleared, so the
// margin right of the doubled 200-wide picture is the background on every line.
TEST(PlacementInterlacedDisplay, BothFieldsStartCleared) {
  Recipe r;
  r.Width = 200;
  r.Height = 226;
  r.Global = gif::Palette(4);
  r.Pixels.assign(200 * 226, 2);
  const picture::ViewResult v = picture::View(gif::Bytes(gif::Build(r)), "y");
  ASSERT_EQ(v.ExitCode, 0);
  ASSERT_EQ(v.Shot.Height, 450);
  int other = 0;
  for (int line = 0; line < 450; ++line)
    for (int x = 400; x < 640; ++x) other += v.Shot.Pixel(x, line) != picture::ListBackground;
  EXPECT_EQ(other, 0);
}

// Without interlace hardware a tall picture is asked only the smash question.
TEST(PlacementNoInterlace, TallPictureIsAskedToSmashOnly) {
  Recipe r;
  r.Width = 100;
  r.Height = 300;
  r.Global = gif::Palette(4);
  r.Pixels = gif::Pattern(100, 300, 4);
  const std::string bytes = gif::Bytes(gif::Build(r));
  MachineSetup setup;
  setup.InterlaceAvailable = false;
  const picture::ViewResult v = picture::View(bytes, "y", setup);
  ASSERT_EQ(v.ExitCode, 0);
  const gif::Layout l = gif::Locate(bytes);
  gif::Options o;
  o.HalveHeight = true;
  o.DoubleWidth = true;
  EXPECT_TRUE(picture::Matches(v.Shot, gif::Place(l, gif::DecodeFirstImage(bytes, l), o), false));
}

}  // namespace
