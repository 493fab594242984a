// Keyboard input: the Z-100's special key bytes turned into the IBM PC convention of a 0
// followed by a second code, which is what the viewer's key handling expects.
#include "console/console.h"

namespace {

constexpr uint8_t FirstTableByte = 0x8D;
constexpr uint8_t KeyTableSize = sizeof KeyTable;

// The code a raw special byte stands for. Raw bytes outside the table (0x80-0x8C and
// 0xFA-0xFF) have no key meaning: they read as 0 then 0, like the unassigned bytes in it.
uint8_t TranslatedCode(uint8_t raw) {
  const uint8_t index = uint8_t(raw - FirstTableByte);
  return index < KeyTableSize ? KeyTable[index] : 0;
}

bool IsSingleKeyCode(uint8_t raw) {
  for (uint8_t i = 0; i < SingleKeyCodes[SingleKeyCodeCount]; ++i)
    if (SingleKeyCodes[i] == raw) return true;
  return false;
}

}  // namespace

// Special bytes that read as one code at once (minus, point, digits, Enter); every other
// special byte reads as 0 and then its entry.
const uint8_t SingleKeyCodes[SingleKeyCodeCount + 1] = {
    0xAD, 0xED, 0xAE, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4,
    0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0x8D, 0xCD, SingleKeyCodeCount};

// Indexed by raw byte - 0x8D; each row is commented with the raw byte it starts at.
const uint8_t KeyTable[109] = {
    /* 8D */ 13, 0,   0,
    /* 90 */ 0,  0,   0,   0,  0,  35, 79,  59,  60,  61,  62,  63, 64, 65, 66, 67,
    /* A0 */ 68, 133, 134, 82, 82, 72, 80,  77,  75,  71,  79,  0,  0,  45, 46, 0,
    /* B0 */ 48, 49,  50,  51, 52, 53, 54,  55,  56,  57,  0,   0,  0,  0,  0,  0,
    /* C0 */ 0,  0,   0,   0,  0,  0,  0,   0,   0,   0,   0,   0,  13, 0,  0,  0,
    /* D0 */ 0,  0,   0,   0,  0,  35, 117, 84,  85,  86,  87,  88, 89, 90, 91, 92,
    /* E0 */ 93, 135, 136, 83, 83, 73, 81,  116, 115, 119, 117, 0,  0,  45, 79, 0,
    /* F0 */ 82, 49,  50,  81, 52, 53, 54,  55,  56,  73,
};

uint8_t ReadKeyCode() {
  const uint8_t pending = Console.PendingKeyCode;
  Console.PendingKeyCode = 0;
  // The table is consulted when the code is delivered, not when the key was read.
  if (pending != 0) return TranslatedCode(pending);
  const uint8_t raw = DosReadKey();
  if (raw <= 0x7F) return raw;
  if (IsSingleKeyCode(raw)) return TranslatedCode(raw);
  Console.PendingKeyCode = raw;
  return 0;
}
