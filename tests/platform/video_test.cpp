/*
 * Drives the emulated video hardware through port and memory accesses, then checks the results
 * either by reading back the same way or by looking straight into Video.Planes. Going round the
 * bus matters because a read through a segment shows one plane only, so it cannot reveal where
 * else a write landed. The machine is global state, so each test begins from a fresh reset, made
 * by the fixture or by calling StartMachine itself.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "support/machine_fixture.h"

namespace {

// Indexed by plane number, so the order must match the ColorIndex bits: blue 1, red 2, green 4.
constexpr uint16_t Segments[3] = {BlueSegment, RedSegment, GreenSegment};

// Which planes (ColorIndex bits) of the active field hold value at offset.
uint8_t PlanesHolding(uint16_t offset, uint8_t value) {
  uint8_t planes = 0;
  for (int plane = 0; plane < 3; ++plane)
    if (Video.Planes[Video.ActiveField][plane][offset] == value) planes |= uint8_t(1u << plane);
  return planes;
}

using VideoTest = MachineTest;

TEST_F(VideoTest, PowerOnPlanesZeroAndEachSegmentReachesItsOwnPlane) {
  EXPECT_EQ(PortIn(VideoControlPort), 0x78);
  EXPECT_EQ(VideoShownPlanes(), 7);
  EXPECT_FALSE(VideoInterlaced());
  for (int field = 0; field < 2; ++field)
    for (int plane = 0; plane < 3; ++plane)
      for (uint32_t i = 0; i < PlaneBytes; i += 997) ASSERT_EQ(Video.Planes[field][plane][i], 0);

  for (int plane = 0; plane < 3; ++plane) {
    // A different offset for each plane, so a byte left by an earlier pass cannot be counted in
    // this one.
    const uint16_t offset = uint16_t(0x1234 + plane);
    PokeByte(Segments[plane], offset, 0xA5);
    EXPECT_EQ(PlanesHolding(offset, 0xA5), 1u << plane) << "segment " << plane;
    EXPECT_EQ(PeekByte(Segments[plane], offset), 0xA5);
  }
}

struct WriteCase {
  uint8_t control;
  int segmentPlane;
  // The segment's own plane plus those selected by clear bits 4 to 6: 0x58 has only bit 5 clear,
  // so a blue write gives 1 | 4 = 5.
  uint8_t reached;  // ColorIndex bits
};

TEST_F(VideoTest, WriteReachesOwnPlaneAndEveryWriteMultiplePlane) {
  const WriteCase cases[] = {
      {0x78, PlaneBlue, 1},  {0x38, PlaneRed, 3},    // bit 6: blue
      {0x58, PlaneBlue, 5},  {0x68, PlaneGreen, 6},  // bit 5: green, bit 4: red
      {0x08, PlaneRed, 7},   {0x70, PlaneGreen, 4},  // all three; the empty selector
      {0x40, PlaneBlue, 7},  {0xF8, PlaneBlue, 0},   // bit 7 set: writes off
      {0x88, PlaneGreen, 0},
  };
  for (const WriteCase& c : cases) {
    // Every case writes the same value at the same offset, so without a reset the planes reached
    // earlier would still match.
    StartMachine();
    PortOut(VideoControlPort, c.control);
    PokeByte(Segments[c.segmentPlane], 0x0800, 0x3C);
    EXPECT_EQ(PlanesHolding(0x0800, 0x3C), c.reached)
        << "control " << int(c.control) << " segment " << c.segmentPlane;
  }
}

TEST_F(VideoTest, ReadGivesTheSegmentsOwnPlaneWhateverTheWriteMultipleBits) {
  // Distinct values, so a read that mixed planes or took the wrong one would show.
  Video.Planes[EvenField][PlaneBlue][10] = 1;
  Video.Planes[EvenField][PlaneRed][10] = 2;
  Video.Planes[EvenField][PlaneGreen][10] = 4;
  PortOut(VideoControlPort, 0x08);
  EXPECT_EQ(PeekByte(BlueSegment, 10), 1);
  EXPECT_EQ(PeekByte(RedSegment, 10), 2);
  EXPECT_EQ(PeekByte(GreenSegment, 10), 4);
}

TEST_F(VideoTest, DisplayEnableBitsSelectShownPlanesAndFlashIsKept) {
  // A set low bit hides its plane, and these bits are ordered differently from ColorIndex: 0x7A
  // sets the 2 bit, hiding green (4) and leaving 1 | 2.
  const struct {
    uint8_t control, shown;
  } cases[] = {{0x78, 7},     {0x7C, 2 | 4}, {0x7A, 1 | 2},
               {0x79, 1 | 4}, {0x7F, 0},     {0x70, 7}};  // 4 blue, 2 green, 1 red
  for (const auto& c : cases) {
    PortOut(VideoControlPort, c.control);
    EXPECT_EQ(VideoShownPlanes(), c.shown) << "control " << int(c.control);
    EXPECT_EQ(PortIn(VideoControlPort), c.control);
  }
}

TEST(VideoFields, FieldPageSelectsOddFieldWhileItDiffersFromPowerOn) {
  MachineSetup setup;
  setup.FieldPagePowerOn = 10;
  StartMachine(setup);
  EXPECT_EQ(PortIn(FieldPagePort), 10);

  PokeByte(RedSegment, 100, 0x11);  // even field
  PortOut(FieldPagePort, 135);      // what the program's toggle writes
  EXPECT_EQ(PortIn(FieldPagePort), 135);
  // The odd field is still zero here, which shows that the 0x11 went to the even field alone.
  EXPECT_EQ(PeekByte(RedSegment, 100), 0x00);
  PokeByte(RedSegment, 100, 0x22);
  PortOut(FieldPagePort, 0);  // any other value is still the odd field
  EXPECT_EQ(PeekByte(RedSegment, 100), 0x22);
  PortOut(FieldPagePort, 10);
  EXPECT_EQ(PeekByte(RedSegment, 100), 0x11);

  EXPECT_EQ(Video.Planes[EvenField][PlaneRed][100], 0x11);
  EXPECT_EQ(Video.Planes[OddField][PlaneRed][100], 0x22);
}

TEST_F(VideoTest, CrtcRegisterEightSwitchesInterlace) {
  PortOut(CrtcIndexPort, 8);
  PortOut(CrtcDataPort, 1);
  EXPECT_TRUE(VideoInterlaced());
  EXPECT_EQ(PortIn(CrtcDataPort), 1);
  // Writing 0 would end interlace if the data port ignored the selected index.
  PortOut(CrtcIndexPort, 9);  // another register leaves the mode alone
  PortOut(CrtcDataPort, 0);
  EXPECT_TRUE(VideoInterlaced());
  PortOut(CrtcIndexPort, 8);
  PortOut(CrtcDataPort, 0);
  EXPECT_FALSE(VideoInterlaced());
}

TEST_F(VideoTest, UndecodedPortsReadFFAndIgnoreWrites) {
  PortOut(0x60, 0x12);
  EXPECT_EQ(PortIn(0x60), 0xFF);
  EXPECT_EQ(PortIn(0xD9), 0xFF);
  EXPECT_EQ(PortIn(VideoControlPort), 0x78);
}

TEST_F(VideoTest, PlaneWindowStartsAtC0000AndEndsBelowF0000) {
  // 0xBFFF0 + 0x000F is 0xBFFFF, the last byte below the planes; the low byte 0xEF stays there and
  // 0xBE goes to 0xC0000.
  PokeWord(0xBFFF, 0x000F, 0xBEEF);  // straddles RAM and the blue plane
  EXPECT_EQ(Memory.Ram[0xBFFFF], 0xEF);
  EXPECT_EQ(Video.Planes[EvenField][PlaneBlue][0], 0xBE);
  EXPECT_EQ(PeekWord(0xBFFF, 0x000F), 0xBEEF);
  PokeByte(0xF000, 0, 0x5A);
  EXPECT_EQ(Memory.Ram[0xF0000], 0x5A);
  EXPECT_EQ(Video.Planes[EvenField][PlaneGreen][0], 0);
}

}  // namespace
