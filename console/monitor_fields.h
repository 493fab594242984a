// The monitor ROM's data area as the console reads it: the segment is fetched from
// 0000:03FE at every use, since the ROM may move its data area.
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "platform/monitor.h"

inline uint16_t MonitorSegment() { return PeekWord(0, MonitorDataPointer); }
inline uint8_t MonitorByte(uint16_t field) { return PeekByte(MonitorSegment(), field); }
inline uint16_t MonitorWordAt(uint16_t field) { return PeekWord(MonitorSegment(), field); }
