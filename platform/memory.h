// The machine's address space as the program sees it: a real-mode 1 MiB space of
// segment:offset addresses. 0xC0000-0xEFFFF are the video planes (video.h); the rest is
// plain RAM holding the interrupt vector area and the monitor's data area.
// The program's heap is not here: it lives in the DOS stand-in (dos.h).
#pragma once

#include <cstdint>

#include "platform/video.h"

inline constexpr uint32_t AddressSpaceBytes = 1u << 20;

struct MemoryState {
  uint8_t Ram[AddressSpaceBytes];  // the plane window 0xC0000-0xEFFFF is unused here
  // False until the first reset: Ram is then still the zero pages a fresh process starts
  // with, and the reset need not touch a megabyte to zero it again.
  bool Used;
};

extern MemoryState Memory;

void MemoryReset();

inline uint32_t LinearAddress(uint16_t segment, uint16_t offset) {
  return ((uint32_t(segment) << 4) + offset) & (AddressSpaceBytes - 1);
}

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  const uint32_t a = LinearAddress(segment, offset);
  if (a >= 0xC0000 && a < 0xF0000) return VideoPlaneRead(int((a >> 16) - 0xC), uint16_t(a));
  return Memory.Ram[a];
}

inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  const uint32_t a = LinearAddress(segment, offset);
  if (a >= 0xC0000 && a < 0xF0000) {
    VideoPlaneWrite(int((a >> 16) - 0xC), uint16_t(a), value);
    return;
  }
  Memory.Ram[a] = value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return uint16_t(PeekByte(segment, offset) | (PeekByte(segment, uint16_t(offset + 1)) << 8));
}

inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, uint8_t(value));
  PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

// I/O ports. Only the video board's ports are decoded; other ports read 0xFF.
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);
