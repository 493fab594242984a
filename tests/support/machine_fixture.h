// A fresh stand-in machine for a test, in one line, and a few readers of its screen.
//
//   TEST_F(MachineTest, ...)           the default machine (colours 7 on 0, interlace on)
//   StartMachine(setup);               any other setup, inside a test
//
// Host hooks are cleared so that a test installs only the ones it means to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"

inline void StartMachine(const MachineSetup& setup = {}) {
  Host = HostLink{};
  std::string error;
  ASSERT_TRUE(MachineReset(setup, &error)) << error;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { StartMachine(); }
};

// Every byte to the monitor's character-output entry, as MonitorWrite sends a string.
inline void SendToMonitor(std::string_view bytes) {
  for (char ch : bytes) MonitorPutChar(uint8_t(ch));
}

inline uint8_t MonitorField(uint16_t offset) { return PeekByte(MonitorDataSegment(), offset); }
inline void SetMonitorField(uint16_t offset, uint8_t value) {
  PokeByte(MonitorDataSegment(), offset, value);
}

// ColorIndex of a pixel of one field, straight from the planes.
inline uint8_t PixelColor(int x, int y, int field = EvenField) {
  const uint32_t offset = PlaneOffset(uint32_t(x), uint32_t(y));
  const uint8_t bit = uint8_t(0x80 >> (x % 8));
  uint8_t color = 0;
  for (int plane = 0; plane < 3; ++plane)
    if (Video.Planes[field][plane][offset] & bit) color |= uint8_t(1u << plane);
  return color;
}

// Sets a pixel of one field in all three planes to a ColorIndex, straight in the planes.
inline void SetPixelColor(int field, int x, int y, uint8_t color) {
  const uint32_t offset = PlaneOffset(uint32_t(x), uint32_t(y));
  const uint8_t bit = uint8_t(0x80 >> (x % 8));
  for (int plane = 0; plane < 3; ++plane) {
    uint8_t& byte = Video.Planes[field][plane][offset];
    byte = (color >> plane) & 1 ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  }
}

// The hidden character bytes of a text row (0-based), as the screen's text.
inline std::string HiddenRowText(int row, int field = EvenField) {
  std::string text;
  for (int col = 0; col < 80; ++col)
    text +=
        char(Video.Planes[field][PlaneGreen][TextLineOffset(row, 0, col) + HiddenCharacterLine]);
  return text;
}

inline uint8_t HiddenAttribute(int row, int col, int field = EvenField) {
  return Video.Planes[field][PlaneGreen][TextLineOffset(row, 0, col) + HiddenAttributeLine];
}
