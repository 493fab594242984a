/*
 * Tests how graphics mode is opened: the bytes sent to the monitor, the cleared screen and the
 * clip window that limits later plotting. Text is first put on several rows with video writes off,
 * so that OpenGraphics has something to undo. Window changes are then checked through the shared
 * Graphics state.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/graphics.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

class OpenGraphicsTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    GraphicsReset();
    // Recording starts last, so output from the resets above stays out of Recorded.
    Monitor.RecordOutput = true;
  }
};

const std::string ClearBytes = {27, 89, 56, 32, 27, 75, 27, 89, 32, 32, 27, 69};

TEST_F(OpenGraphicsTest, ClearGraphicsScreenSendsOneClearingString) {
  ClearGraphicsScreen();
  EXPECT_EQ(Monitor.Recorded, ClearBytes);
}

TEST_F(OpenGraphicsTest, OpeningClearsEveryLineAndCoversTheScreen) {
  // Fills the three rows checked below: row 0, then '8' (56 - 32) for row 24 and '%' (37 - 32) for
  // row 5.
  SendToMonitor(
      "\x1Bx1"
      "Top line\x1BY8 Status line\x1BY% middle");
  PortOut(VideoControlPort, 0x0F);  // writes off, nothing shown
  Monitor.Recorded.clear();

  OpenGraphics();

  EXPECT_EQ(Monitor.Recorded, "\x1Bx1" + ClearBytes);
  EXPECT_EQ(PortIn(VideoControlPort), 0x78);
  EXPECT_TRUE(Monitor.StatusLineEnabled);
  EXPECT_EQ(HiddenRowText(0), std::string(80, ' '));
  EXPECT_EQ(HiddenRowText(5), std::string(80, ' '));
  EXPECT_EQ(HiddenRowText(24), std::string(80, ' '));
  // A step of 7 is less than a byte's 8 pixels, so each byte of the line is sampled.
  for (int y = 0; y < 225; ++y)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(PixelColor(x, y), 0) << x << "," << y;
  EXPECT_EQ(MonitorField(MonCursorColumn), 0);
  EXPECT_EQ(MonitorField(MonCursorRow), 0);

  EXPECT_EQ(Graphics.ClipLeft, 0);
  EXPECT_EQ(Graphics.ClipTop, 0);
  EXPECT_EQ(Graphics.ClipRight, 639);
  EXPECT_EQ(Graphics.ClipBottom, 224);
  EXPECT_TRUE(Graphics.ClipOn);
  PlotPoint(639, 224, 7);
  PlotPoint(640, 0, 7);
  EXPECT_EQ(PixelColor(639, 224), 7);
  EXPECT_EQ(Video.Planes[EvenField][PlaneBlue][80], 0) << "(640, 0) wrapped into the next byte";
}

TEST_F(OpenGraphicsTest, DefineClipWindowTakesOnlyWindowsInsideTheScreen) {
  DefineClipWindow(10, 20, 100, 120, true);
  // Left, top, right, bottom. Equal edges count as empty and are refused, and a refused call must
  // not change the clipping flag either.
  const int16_t rejected[][4] = {
      {5, 5, 5, 10},   {0, 0, 640, 224}, {0, 0, 639, 225}, {-1, 0, 10, 10},
      {0, -1, 10, 10}, {10, 0, 5, 10},   {0, 10, 10, 10},  {0, 10, 10, 5},
  };
  for (const auto& w : rejected) {
    DefineClipWindow(w[0], w[1], w[2], w[3], false);
    EXPECT_EQ(Graphics.ClipLeft, 10);
    EXPECT_EQ(Graphics.ClipTop, 20);
    EXPECT_EQ(Graphics.ClipRight, 100);
    EXPECT_EQ(Graphics.ClipBottom, 120);
    EXPECT_TRUE(Graphics.ClipOn);
  }
  DefineClipWindow(0, 0, 639, 224, false);
  EXPECT_EQ(Graphics.ClipLeft, 0);
  EXPECT_EQ(Graphics.ClipRight, 639);
  EXPECT_EQ(Graphics.ClipBottom, 224);
  EXPECT_FALSE(Graphics.ClipOn);
}

}  // namespace
