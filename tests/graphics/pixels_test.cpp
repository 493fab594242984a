/*
 * Tests how a pixel's coordinates become a byte offset and bit mask, and how PlotPoint uses them
 * in the three colour planes. Points are plotted relative to the clip window's corner, then read
 * back with PixelColor or straight from video memory. Counting the non-zero bytes of whole planes
 * shows stray writes as well as missing ones.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/graphics.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

class PixelTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    GraphicsReset();
    DefineClipWindow(0, 0, 639, 224, true);
  }
};

// Counts over the whole plane, including bytes that are not displayed, so a point that lands out
// of sight is found too.
int BytesSetInPlane(int plane, int field = EvenField) {
  const uint8_t* p = Video.Planes[field][plane];
  return int(std::count_if(p, p + PlaneBytes, [](uint8_t b) { return b != 0; }));
}

bool PlanesBlank() {
  for (int field = 0; field < 2; ++field)
    for (int plane = 0; plane < 3; ++plane)
      if (BytesSetInPlane(plane, field) != 0) return false;
  return true;
}

TEST(PixelAddress, OffsetMaskAndComplement) {
  struct Case {
    uint16_t x, y, offset;
    uint8_t mask;
  };
  // The offset is y / 9 * 2048 + y % 9 * 128 + x / 8. For (100, 50) that is 10240 + 640 + 12 =
  // 10892, and 100 % 8 = 4 gives the mask 0x80 >> 4 = 0x08.
  const Case cases[] = {
      {639, 224, 50255, 0x01}, {0, 9, 2048, 0x80}, {7, 8, 1024, 0x01},
      {100, 50, 10892, 0x08},  {0, 0, 0, 0x80},    {8, 17, 8 * 128 + 2048 + 1, 0x80},
  };
  for (const Case& c : cases) {
    const PixelLocation at = PixelAddress(c.x, c.y);
    EXPECT_EQ(at.Offset, c.offset) << c.x << "," << c.y;
    EXPECT_EQ(at.Mask, c.mask) << c.x << "," << c.y;
    EXPECT_EQ(at.Complement, uint8_t(~c.mask)) << c.x << "," << c.y;
  }
}

TEST_F(PixelTest, PointLandsInItsByteOfEveryPlaneAndNowhereElse) {
  struct Case {
    int16_t x, y;
    uint16_t offset;
    uint8_t mask;
  };
  const Case cases[] = {
      {639, 224, 50255, 0x01}, {0, 9, 2048, 0x80}, {7, 8, 1024, 0x01}, {100, 50, 10892, 0x08}};
  for (const Case& c : cases) {
    // Each case needs blank planes, since exactly one byte may be set afterwards.
    StartMachine();
    PlotPoint(c.x, c.y, 7);
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_EQ(Video.Planes[EvenField][plane][c.offset], c.mask) << c.x << "," << c.y;
      EXPECT_EQ(BytesSetInPlane(plane), 1) << c.x << "," << c.y;
    }
  }
}

TEST_F(PixelTest, PointsOutsideTheScreenAreDropped) {
  const int16_t points[][2] = {{640, 0}, {0, 225}, {-1, 0}, {0, -1}, {-32768, 5}, {32767, 224}};
  for (const auto& p : points) PlotPoint(p[0], p[1], 7);
  EXPECT_TRUE(PlanesBlank());
}

TEST_F(PixelTest, WindowCornerIsTheOriginAndItsBoundsAreInclusive) {
  DefineClipWindow(10, 20, 100, 120, true);
  PlotPoint(0, 0, 3);
  // Offset by the corner this is (100, 120), the last pixel inside the window.
  PlotPoint(90, 100, 6);
  EXPECT_EQ(PixelColor(10, 20), 3);
  EXPECT_EQ(PixelColor(100, 120), 6);

  StartMachine();
  // The window has to outlast StartMachine here: 91 + 10 = 101 is outside it but well inside the
  // screen.
  const int16_t outside[][2] = {{91, 0}, {0, 101}, {-1, 0}, {0, -1}};
  for (const auto& p : outside) PlotPoint(p[0], p[1], 7);
  EXPECT_TRUE(PlanesBlank());
}

TEST_F(PixelTest, WithClippingOffTheOriginStillMovesButNothingIsDropped) {
  DefineClipWindow(10, 20, 100, 120, false);
  PlotPoint(0, 0, 7);
  PlotPoint(95, 0, 7);  // past the window's right edge
  EXPECT_EQ(PixelColor(10, 20), 7);
  EXPECT_EQ(PixelColor(105, 20), 7);
}

// Each colour bit sets or clears the pixel in its own plane; the byte's other pixels stay.
TEST_F(PixelTest, ColourReachesEachPlaneAndLeavesNeighboursAlone) {
  const uint16_t offset = PixelAddress(100, 50).Offset;  // mask 0x08
  for (uint8_t before : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0xA5)}) {
    for (uint8_t colour = 0; colour < 8; ++colour) {
      for (int plane = 0; plane < 3; ++plane) Video.Planes[EvenField][plane][offset] = before;
      PlotPoint(100, 50, colour);
      EXPECT_EQ(PixelColor(100, 50), colour);
      for (int plane = 0; plane < 3; ++plane) {
        // Plane n follows colour bit n. With 0xA5 before, colour 5 gives 0xAD in planes 0 and 2
        // and leaves 0xA5 in plane 1.
        const uint8_t want = (colour >> plane) & 1 ? before | 0x08 : before & ~0x08;
        EXPECT_EQ(Video.Planes[EvenField][plane][offset], want)
            << "colour " << int(colour) << " plane " << plane << " before " << int(before);
      }
    }
  }
}

TEST_F(PixelTest, PointsReachTheFieldTheFieldPageSelects) {
  // Raising the page by 125 moves plotting from the even field to the odd one.
  PortOut(FieldPagePort, uint8_t(PortIn(FieldPagePort) + 125));
  PlotPoint(5, 5, 4);
  EXPECT_EQ(PixelColor(5, 5, OddField), 4);
  EXPECT_EQ(PixelColor(5, 5, EvenField), 0);
}

}  // namespace
