#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t Block = 64000;

// 192 KiB: room for three 64000-byte blocks and a 4608-byte tail.
class DosHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineSetup setup;
    setup.MemoryKiB = 192;
    StartMachine(setup);
  }
};

TEST_F(DosHeapTest, LargestFreeBlockFollowsFragmentationAndCoalescing) {
  EXPECT_EQ(LargestFreeBlock(), 196608u);
  void* a = AllocBlock(Block);
  void* b = AllocBlock(Block);
  void* c = AllocBlock(Block);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(LargestFreeBlock(), 4608u);
  EXPECT_EQ(AllocBlock(Block), nullptr);

  FreeBlock(b, Block);  // a hole between two live blocks
  EXPECT_EQ(LargestFreeBlock(), Block);
  FreeBlock(a, Block);  // joins the hole after it
  EXPECT_EQ(LargestFreeBlock(), 2 * Block);
  FreeBlock(c, Block);  // joins both neighbours
  EXPECT_EQ(LargestFreeBlock(), 196608u);
  EXPECT_EQ(Dos.FreeList.size(), 1u);

  // Two holes of one block each are not one block of two.
  a = AllocBlock(Block), b = AllocBlock(Block), c = AllocBlock(Block);
  FreeBlock(a, Block);
  FreeBlock(c, Block);
  EXPECT_EQ(LargestFreeBlock(), Block + 4608u);
  EXPECT_EQ(AllocBlock(2 * Block), nullptr);
}

TEST_F(DosHeapTest, BlocksAreFirstFitParagraphsOfRealBytes) {
  auto* a = static_cast<uint8_t*>(AllocBlock(1));
  auto* b = static_cast<uint8_t*>(AllocBlock(17));
  auto* c = static_cast<uint8_t*>(AllocBlock(16));
  EXPECT_EQ(b - a, 16);
  EXPECT_EQ(c - b, 32);
  EXPECT_EQ(LargestFreeBlock(), 196608u - 64);
  FreeBlock(b, 17);
  EXPECT_EQ(AllocBlock(20), b);  // the first hole that fits
  std::memset(c, 0xAB, 16);
  EXPECT_EQ(c, Dos.HeapArena.data() + 48);

  // The whole memory, to the last byte, and then nothing.
  void* rest = AllocBlock(LargestFreeBlock());
  ASSERT_NE(rest, nullptr);
  std::memset(rest, 0, 196608u - 64);
  EXPECT_EQ(LargestFreeBlock(), 0u);
  EXPECT_EQ(AllocBlock(1), nullptr);
  EXPECT_EQ(AllocBlock(0), nullptr);
}

TEST_F(DosHeapTest, FreeingWhatIsNotALiveBlockLeavesTheHeapAlone) {
  auto* a = static_cast<uint8_t*>(AllocBlock(Block));
  auto* b = static_cast<uint8_t*>(AllocBlock(Block));
  const uint32_t largest = LargestFreeBlock();
  int local = 0;
  FreeBlock(a + 16, Block);  // inside a block
  FreeBlock(&local, 4);      // outside the heap
  FreeBlock(nullptr, Block);
  EXPECT_EQ(LargestFreeBlock(), largest);
  FreeBlock(a, 16);     // a wrong size still gives back the block as it was given
  FreeBlock(a, Block);  // twice
  EXPECT_EQ(LargestFreeBlock(), largest);
  EXPECT_EQ(AllocBlock(Block), a);
  EXPECT_EQ(AllocBlock(Block), b + Block);
}

int Breaks;
void CountBreak() { ++Breaks; }

class DosServicesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Breaks = 0;
  }
};

TEST_F(DosServicesTest, VectorsAndBreakCheckStateAreKept) {
  EXPECT_EQ(FetchVector(0x23), StartupBreakHandler);
  StoreVector(0x23, CountBreak);
  EXPECT_EQ(FetchVector(0x23), CountBreak);

  Registers regs{0x3300, 0, 0, 0xAB00};
  DosRegisterCall(regs);
  EXPECT_EQ(regs.DX, 0xAB00);  // off at start; DH kept
  regs = Registers{0x3301, 0, 0, 1};
  DosRegisterCall(regs);
  regs = Registers{0x3300, 0, 0, 0};
  DosRegisterCall(regs);
  EXPECT_EQ(regs.DX & 0xFF, 1);
}

TEST_F(DosServicesTest, CtrlCAndCtrlBreakReachVector23AndTheReadGoesOn) {
  StoreVector(0x23, CountBreak);
  KeyboardPush('a');
  KeyboardPush(3);
  KeyboardPushBreak();
  KeyboardPush('b');
  EXPECT_EQ(DosReadKey(), 'a');
  EXPECT_EQ(Breaks, 0);
  EXPECT_EQ(DosReadKey(), 'b');
  EXPECT_EQ(Breaks, 2);
}

TEST_F(DosServicesTest, KeyStatusNeitherWaitsNorConsumes) {
  EXPECT_FALSE(KeyStatusEntry());
  KeyboardPush('x');
  EXPECT_TRUE(KeyStatusEntry());
  EXPECT_TRUE(KeyStatusEntry());
  EXPECT_EQ(DosReadKey(), 'x');
}

void ReadOneKey() { DosReadKey(); }
void EndWith35() { EndProgram(35); }

TEST_F(DosServicesTest, AUserBreakEndsTheProgramThroughWhateverVector23Holds) {
  KeyboardPush(3);
  EXPECT_EQ(RunProgram(ReadOneKey), 255);  // the start-up code's own handler
  StoreVector(0x23, nullptr);
  KeyboardPushBreak();
  EXPECT_EQ(RunProgram(ReadOneKey), 255);
  StoreVector(0x23, EndWith35);
  KeyboardPush(3);
  EXPECT_EQ(RunProgram(ReadOneKey), 35);
}

}  // namespace
