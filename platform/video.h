// Z-100 video board stand-in: three bit planes in two fields, and the ports that steer them.
//
// Ports (VideoControlPort bits are active low, as on the real board):
//   0xD8 VideoControlPort  bit 7    0 = plane memory writes on
//                          bit 6    0 = write-multiple into the blue plane
//                          bit 5    0 = write-multiple into the green plane
//                          bit 4    0 = write-multiple into the red plane
//                          bit 3    flash (kept as written, not acted on)
//                          bit 2    0 = blue plane shown
//                          bit 1    0 = green plane shown
//                          bit 0    0 = red plane shown
//   0xDA FieldPagePort     plain byte; plane access reaches the odd field while it differs
//                          from its power-on value, the even field otherwise
//   0xDC CrtcIndexPort     selects a CRT controller register
//   0xDD CrtcDataPort      register 8: 1 = interlaced display (450 lines), 0 = normal (225)
//
// Segments 0xC000 blue, 0xD000 red, 0xE000 green, 64 KiB each. A write through a plane
// segment reaches that segment's plane and every plane whose write-multiple bit is clear;
// a read gives the segment's own plane. Planes are indexed in ColorIndex bit order
// (0 blue, 1 red, 2 green), which differs from the port's bit order.
//
// Not modelled: flash, the CRT controller's timing registers (stored, not acted on),
// retrace, light pen.
#pragma once

#include <cstdint>

inline constexpr uint16_t VideoControlPort = 0xD8;
inline constexpr uint16_t FieldPagePort = 0xDA;
inline constexpr uint16_t CrtcIndexPort = 0xDC;
inline constexpr uint16_t CrtcDataPort = 0xDD;

// VideoControlPort value with plane writes on and no write-multiple: each plane segment
// reaches its own plane alone, all three planes shown.
inline constexpr uint8_t PlanesOneByOne = 0x78;

inline constexpr uint16_t BlueSegment = 0xC000;
inline constexpr uint16_t RedSegment = 0xD000;
inline constexpr uint16_t GreenSegment = 0xE000;

inline constexpr uint32_t PlaneBytes = 65536;

// Plane layout, the same in every plane and field: a text row is 16 scan lines of 128
// bytes, of which lines 0-8 are shown (25 rows make the 225 screen lines) and 80 bytes
// (640 pixels, the most significant bit leftmost) of each line. Screen line y is scan
// line y mod 9 of text row y div 9.
inline constexpr uint16_t LineBytes = 128;
inline constexpr uint16_t RowBytes = 2048;
inline constexpr uint16_t ShownLinesPerRow = 9;

// Offset of byte column (0..127) of scan line (0..15) of text row (0..24).
constexpr uint16_t TextLineOffset(uint32_t row, uint32_t line, uint32_t column = 0) {
  return uint16_t(row * RowBytes + line * LineBytes + column);
}

// PlaneOffset: the byte of pixel (x, y) of the screen. On the real machine the text row is
// an 8-bit quotient, so y stays below 2304.
constexpr uint16_t PlaneOffset(uint32_t x, uint32_t y) {
  return TextLineOffset(y / ShownLinesPerRow, y % ShownLinesPerRow, x >> 3);
}
inline constexpr int PlaneBlue = 0, PlaneRed = 1, PlaneGreen = 2;
inline constexpr int EvenField = 0, OddField = 1;

struct VideoState {
  uint8_t Planes[2][3][PlaneBytes];  // [field][plane], plane in ColorIndex bit order
  uint8_t ControlPort;
  uint8_t FieldPage;
  uint8_t FieldPagePowerOn;
  uint8_t CrtcIndex;
  uint8_t CrtcRegisters[32];
  // Decoded from the ports on every port write, so plane access needs no decoding.
  uint8_t ActiveField;   // field that plane reads and writes reach
  bool WritesEnabled;    // bit 7 of VideoControlPort clear
  uint8_t MultipleMask;  // planes (ColorIndex bits) whose write-multiple bit is clear
  // Bumped on every change the display could show, by every writer of the planes: the
  // monitor also reads it to know that no one else has written the rows it cleared.
  uint64_t Generation;
  // A writer that holds plane writes back (a row being gathered) puts them in here; the
  // display query calls it first, so what is shown is always what has been drawn.
  void (*FinishWrites)();
  bool PlanesUsed;  // false until the first reset: the planes are still zero pages
};

extern VideoState Video;

// Power-on state: all planes zero, control port PlanesOneByOne, field page at its power-on value,
// normal display.
void VideoReset(uint8_t fieldPagePowerOn);
void VideoPortOut(uint16_t port, uint8_t value);
uint8_t VideoPortIn(uint16_t port);

// Plane access as the CPU sees it through a plane segment: the hot path of every picture.
inline void VideoPlaneWrite(int plane, uint16_t offset, uint8_t value) {
  if (!Video.WritesEnabled) return;
  const unsigned targets = Video.MultipleMask | (1u << plane);
  auto& field = Video.Planes[Video.ActiveField];
  if (targets & 1u) field[PlaneBlue][offset] = value;
  if (targets & 2u) field[PlaneRed][offset] = value;
  if (targets & 4u) field[PlaneGreen][offset] = value;
  ++Video.Generation;
}

inline uint8_t VideoPlaneRead(int plane, uint16_t offset) {
  return Video.Planes[Video.ActiveField][plane][offset];
}

// Shown planes as ColorIndex bits (1 blue, 2 red, 4 green), from the display-enable bits.
uint8_t VideoShownPlanes();
bool VideoInterlaced();
