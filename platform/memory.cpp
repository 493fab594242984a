/*
 * Holds the RAM, zeroed again from the second reset on, and forwards port access to video.
 */
#include "platform/memory.h"

#include <cstring>

MemoryState Memory;

void MemoryReset() {
  if (Memory.Used) std::memset(Memory.Ram, 0, sizeof Memory.Ram);
  Memory.Used = true;
}

void PortOut(uint16_t port, uint8_t value) { VideoPortOut(port, value); }

uint8_t PortIn(uint16_t port) { return VideoPortIn(port); }
