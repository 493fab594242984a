/*
 * Feeds raw key bytes to the keyboard and compares the codes ReadKeyCode gives back with a table
 * for 0x80 to 0xFF, and with the byte itself for a few lower ones. A two-code key takes two
 * ReadKeyCode calls, 0 first, and KeyWaiting must report the second code as waiting in between.
 * Console.PendingKeyCode is expected to be 0 once a key's last code has been read.
 */
#include "platform/keyboard.h"

#include <vector>

#include "console_fixture.h"

namespace {

using KeyboardInputTest = ConsoleTest;

// The translation as ranges of raw bytes: either one code at once, or 0 and then a second
// code (counting up through the range when step is 1).
struct KeyRange {
  uint8_t first, last;
  bool atOnce;
  uint8_t code;
  uint8_t step;
};

// With step 1 each byte adds one to the code: 0x99 is two past 0x97, so it gives 0 and then 59 + 2
// = 61. With step 0 the whole range shares a code. A row of false, 0, 0 stands for two zeros,
// unlike 0xCD, whose 0 comes alone.
const KeyRange Translation[] = {
    {0x80, 0x8C, false, 0, 0},   {0x8D, 0x8D, true, 13, 0},   {0x8E, 0x94, false, 0, 0},
    {0x95, 0x95, false, 35, 0},  {0x96, 0x96, false, 79, 0},  {0x97, 0xA0, false, 59, 1},
    {0xA1, 0xA1, false, 133, 0}, {0xA2, 0xA2, false, 134, 0}, {0xA3, 0xA4, false, 82, 0},
    {0xA5, 0xA5, false, 72, 0},  {0xA6, 0xA6, false, 80, 0},  {0xA7, 0xA7, false, 77, 0},
    {0xA8, 0xA8, false, 75, 0},  {0xA9, 0xA9, false, 71, 0},  {0xAA, 0xAA, false, 79, 0},
    {0xAB, 0xAC, false, 0, 0},   {0xAD, 0xAD, true, '-', 0},  {0xAE, 0xAE, true, '.', 0},
    {0xAF, 0xAF, false, 0, 0},   {0xB0, 0xB9, true, '0', 1},  {0xBA, 0xCB, false, 0, 0},
    {0xCC, 0xCC, false, 13, 0},  {0xCD, 0xCD, true, 0, 0},    {0xCE, 0xD4, false, 0, 0},
    {0xD5, 0xD5, false, 35, 0},  {0xD6, 0xD6, false, 117, 0}, {0xD7, 0xE0, false, 84, 1},
    {0xE1, 0xE1, false, 135, 0}, {0xE2, 0xE2, false, 136, 0}, {0xE3, 0xE4, false, 83, 0},
    {0xE5, 0xE5, false, 73, 0},  {0xE6, 0xE6, false, 81, 0},  {0xE7, 0xE7, false, 116, 0},
    {0xE8, 0xE8, false, 115, 0}, {0xE9, 0xE9, false, 119, 0}, {0xEA, 0xEA, false, 117, 0},
    {0xEB, 0xEC, false, 0, 0},   {0xED, 0xED, true, '-', 0},  {0xEE, 0xEE, false, 79, 0},
    {0xEF, 0xEF, false, 0, 0},   {0xF0, 0xF0, false, 82, 0},  {0xF1, 0xF2, false, 49, 1},
    {0xF3, 0xF3, false, 81, 0},  {0xF4, 0xF8, false, 52, 1},  {0xF9, 0xF9, false, 73, 0},
    {0xFA, 0xFF, false, 0, 0},
};

TEST_F(KeyboardInputTest, EverySpecialByteTranslatesAsTabulated) {
  int covered = 0;
  for (const KeyRange& r : Translation)
    for (int raw = r.first; raw <= r.last; ++raw, ++covered) {
      const uint8_t code = uint8_t(r.code + (raw - r.first) * r.step);
      KeyboardPush(uint8_t(raw));
      KeyboardPush('z');  // must not be read when a second code is due
      EXPECT_EQ(ReadKeyCode(), r.atOnce ? code : 0) << std::hex << raw;
      if (!r.atOnce) {
        EXPECT_TRUE(KeyWaiting()) << std::hex << raw;
        EXPECT_EQ(ReadKeyCode(), code) << std::hex << raw;
      }
      EXPECT_EQ(Console.PendingKeyCode, 0) << std::hex << raw;
      // Getting the z here proves that the key gave up exactly its own codes, neither one too few
      // nor one too many.
      EXPECT_EQ(ReadKeyCode(), 'z') << std::hex << raw;
    }
  EXPECT_EQ(covered, 128) << "the ranges must cover 0x80..0xFF once";
}

TEST_F(KeyboardInputTest, PlainBytesPassThrough) {
  // 0x00 is in the list because its single 0 must not be taken for the first half of a two-code
  // key.
  for (uint8_t raw : {uint8_t(0x00), uint8_t(0x0D), uint8_t('A'), uint8_t(0x1B), uint8_t(0x7F)}) {
    KeyboardPush(raw);
    EXPECT_EQ(ReadKeyCode(), raw);
    EXPECT_EQ(Console.PendingKeyCode, 0);
  }
}

TEST_F(KeyboardInputTest, KeyWaitingNeverConsumes) {
  EXPECT_FALSE(KeyWaiting());
  KeyboardPush(0x96);  // F0
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_TRUE(KeyWaiting()) << "the second code is waiting with no key pressed";
  EXPECT_EQ(ReadKeyCode(), 79);
  EXPECT_FALSE(KeyWaiting());

  KeyboardPush(0xCD);
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_FALSE(KeyWaiting()) << "a single 0 leaves nothing pending";
}

}  // namespace
