/*
 * Drives the emulated monitor, video ports and keyboard, then checks what a host would draw or
 * receive. The picture tests change video memory directly or through escape sequences, take a
 * frame description from QueryDisplay and pass it to ComposeDisplay, which fills one colour index
 * per pixel. That frame also carries the cursor and a generation number, and text is read
 * separately through ComposeCharacters. The last two tests install hooks in the shared Host and
 * follow keys through the keyboard queue.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

const std::string Esc = "\x1b";

// The buffer takes its height from the frame, 225 or 450 lines here, and starts as 0xEE so that a
// pixel left unwritten cannot pass for colour 0.
std::vector<uint8_t> Compose() {
  const DisplayFrame frame = QueryDisplay();
  std::vector<uint8_t> indices(size_t(DisplayWidth) * frame.Lines, 0xEE);
  ComposeDisplay(frame, indices.data());
  return indices;
}

uint8_t At(const std::vector<uint8_t>& indices, int x, int line) {
  return indices[size_t(line) * DisplayWidth + x];
}

// The index port selects register 8 before the data port writes it, so the order matters.
void SetInterlace(uint8_t value) {
  PortOut(CrtcIndexPort, 8);
  PortOut(CrtcDataPort, value);
}

using DisplayTest = MachineTest;

TEST_F(DisplayTest, NormalModeShowsTheEvenFieldsShownPlanes) {
  SetPixelColor(EvenField, 0, 0, 5);
  SetPixelColor(EvenField, 639, 224, 6);
  SetPixelColor(EvenField, 9, 10, 7);  // line 10: second text row, scan line 1
  SetPixelColor(OddField, 1, 0, 3);    // not shown in normal mode
  std::vector<uint8_t> shown = Compose();
  ASSERT_EQ(shown.size(), size_t(640 * 225));
  EXPECT_EQ(At(shown, 0, 0), 5);
  EXPECT_EQ(At(shown, 639, 224), 6);
  EXPECT_EQ(At(shown, 9, 10), 7);
  EXPECT_EQ(At(shown, 8, 10), 0);
  EXPECT_EQ(At(shown, 1, 0), 0);

  // Without green, bit 2 of each index drops out: 5 becomes 1, 6 becomes 2 and 7 becomes 3.
  PortOut(VideoControlPort, 0x7A);  // green hidden
  shown = Compose();
  EXPECT_EQ(At(shown, 0, 0), 1);
  EXPECT_EQ(At(shown, 639, 224), 2);
  EXPECT_EQ(At(shown, 9, 10), 3);
}

TEST_F(DisplayTest, InterlacedModeWeavesTheTwoFields) {
  SetPixelColor(EvenField, 3, 0, 1);
  SetPixelColor(OddField, 3, 0, 2);
  SetPixelColor(EvenField, 100, 224, 4);
  SetPixelColor(OddField, 100, 224, 6);
  SetInterlace(1);
  const DisplayFrame frame = QueryDisplay();
  EXPECT_TRUE(frame.Interlaced);
  EXPECT_EQ(frame.Lines, 450);
  const std::vector<uint8_t> shown = Compose();
  EXPECT_EQ(At(shown, 3, 0), 1);
  EXPECT_EQ(At(shown, 3, 1), 2);
  EXPECT_EQ(At(shown, 100, 448), 4);
  EXPECT_EQ(At(shown, 100, 449), 6);
  EXPECT_EQ(At(shown, 4, 1), 0);
}

TEST_F(DisplayTest, QueryReportsTheMonitorsCursorNeverInThePlanes) {
  // Row and column are sent as characters offset by 32: '%' is 37, giving row 5, and '*' is 42,
  // giving column 10.
  SendToMonitor(Esc + "Y%*" + Esc + "x4");
  DisplayFrame frame = QueryDisplay();
  EXPECT_TRUE(frame.CursorVisible);
  EXPECT_TRUE(frame.CursorBlock);
  EXPECT_EQ(frame.CursorColumn, 10);
  EXPECT_EQ(frame.CursorRow, 5);
  const std::vector<uint8_t> shown = Compose();
  for (int k = 0; k < 9; ++k)
    for (int x = 80; x < 88; ++x) ASSERT_EQ(At(shown, x, 45 + k), 0);

  SendToMonitor(Esc + "x5" + Esc + "y4" + Esc + "Y$o" + "Z");  // past the last column
  frame = QueryDisplay();
  EXPECT_FALSE(frame.CursorVisible);
  EXPECT_FALSE(frame.CursorBlock);
  EXPECT_EQ(frame.CursorColumn, 79);
  EXPECT_EQ(frame.CursorRow, 4);
}

TEST_F(DisplayTest, GenerationChangesWithCursorModeAndPlanes) {
  uint64_t last = QueryDisplay().Generation;
  // Each call also moves the baseline, so it reports only what happened since the previous call.
  auto changed = [&] {
    const uint64_t now = QueryDisplay().Generation;
    const bool differs = now != last;
    last = now;
    return differs;
  };
  SendToMonitor(Esc + "C");
  EXPECT_TRUE(changed()) << "cursor move";
  SendToMonitor(Esc + "x5");
  EXPECT_TRUE(changed()) << "cursor off";
  PortOut(VideoControlPort, 0x7F);
  EXPECT_TRUE(changed()) << "display enables";
  SetInterlace(1);
  EXPECT_TRUE(changed()) << "interlace";
  PokeByte(GreenSegment, 5, 1);
  EXPECT_TRUE(changed()) << "plane write";
  EXPECT_FALSE(changed());
}

TEST_F(DisplayTest, CharactersComeFromTheEvenFieldsHiddenLine) {
  SendToMonitor(Esc + "E" + Esc + "Y!$AB" + Esc + "Y7o" + "Z");  // row 2 column 5; row 24 column 80
  uint8_t codes[DisplayColumns * DisplayRows];
  ComposeCharacters(codes);
  EXPECT_EQ(codes[1 * 80 + 4], 'A');
  EXPECT_EQ(codes[1 * 80 + 5], 'B');
  EXPECT_EQ(codes[23 * 80 + 79], 'Z');
  EXPECT_EQ(codes[0], ' ');
  // Text written into the odd field is not what the normal display shows.
  PortOut(FieldPagePort, 0x7D);
  SendToMonitor(Esc + "Y!$Q");
  ComposeCharacters(codes);
  EXPECT_EQ(codes[1 * 80 + 4], 'A');
}

// At namespace scope the hooks can count without capturing; the counts outlive a test, so each
// test resets those it uses.
int Waits = 0, Polls = 0;

TEST_F(DisplayTest, KeyboardAsksTheHostAndBreaksWhenItHasNoKey) {
  Waits = Polls = 0;
  KeyboardPush('a');
  KeyEvent event = KeyboardTake();
  EXPECT_FALSE(event.Break);
  EXPECT_EQ(event.Byte, 'a');

  event = KeyboardTake();  // no host at all
  EXPECT_TRUE(event.Break);

  Host.WaitInput = [] {
    ++Waits;
    KeyboardPush('z');
  };
  event = KeyboardTake();
  EXPECT_EQ(event.Byte, 'z');
  EXPECT_EQ(Waits, 1);
  KeyboardPush('q');
  EXPECT_EQ(KeyboardTake().Byte, 'q');
  EXPECT_EQ(Waits, 1) << "a queued key needs no wait";

  Host.WaitInput = [] { ++Waits; };  // a host that cannot deliver
  EXPECT_TRUE(KeyboardTake().Break);
  EXPECT_TRUE(Keyboard.Queue.empty());
}

TEST_F(DisplayTest, KeyboardPollGivesTheHostAChanceWithoutConsuming) {
  Polls = 0;
  EXPECT_FALSE(KeyboardPoll());
  Host.PollInput = [] {
    if (++Polls == 2) KeyboardPushBreak();
  };
  EXPECT_FALSE(KeyboardPoll());
  EXPECT_TRUE(KeyboardPoll());
  // The break is still queued from the poll before, and polling again must not add a second one.
  EXPECT_TRUE(KeyboardPoll());
  EXPECT_EQ(Keyboard.Queue.size(), 1u);
  EXPECT_TRUE(KeyboardTake().Break);
}

}  // namespace
