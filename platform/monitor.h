// Z-100 monitor ROM stand-in: the character-output entry, which draws text into the
// planes and interprets the Z-19 escape sequences, and the monitor's data area.
//
// The data area (MonitorData) lies in RAM at the segment held in the word at 0000:03FE;
// the program reads and writes its fields there, and the monitor reads them afresh on
// every character, so a field changed by the program (DrawGlyph's column advance) is
// what the monitor works from.
//
// Sequences (ESC = 27; row and column codes are 0-based value + 32):
//   32-126 drawn   7 bell   8 left   10 down (scrolls rows 1-24)   13 column 0
//   ESC Y r c move   ESC E clear rows 1-24   ESC K erase to line end   ESC M delete line
//   ESC j / k save / restore   ESC C / D right / left   ESC m f b colours "0"-"7"
//   ESC q normal video   ESC x / y n set / reset mode n (1 25th line, 4 block cursor,
//   5 cursor off, ? kept)   Unknown sequences are swallowed whole.
// Not modelled: reverse video drawing, the keyboard side of the ROM, the other modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/video.h"

// The word at 0000:03FE holds the data area's segment.
inline constexpr uint16_t MonitorDataPointer = 0x03FE;

// Field offsets within MonitorData (decimal, as the ROM lays them out).
inline constexpr uint16_t MonCursorColumn = 657;
inline constexpr uint16_t MonCursorRow = 658;
inline constexpr uint16_t MonForeground = 673;
inline constexpr uint16_t MonBackground = 674;
inline constexpr uint16_t MonAttribute = 675;
inline constexpr uint16_t MonClearPlanes = 686;  // PlaneSelector byte, then segment word
inline constexpr uint16_t MonSetPlanes = 689;
inline constexpr uint16_t MonGlyphPlanes = 692;
inline constexpr uint16_t MonInverseGlyphPlanes = 695;
inline constexpr uint16_t MonNoBackground = 721;
inline constexpr uint16_t MonGlyphMask = 728;  // word
inline constexpr uint16_t MonInterlaceFlag = 742;

// A PlaneSelector is the high nibble of VideoControlPort: bit 7 clear (writes on) and the
// write-multiple bits of its planes clear. 0x70 is the empty set.
inline constexpr uint8_t EmptyPlaneSelector = 0x70;

// Offsets inside a text row of the hidden lines, through the green segment.
inline constexpr uint16_t HiddenCharacterLine = TextLineOffset(0, 9);   // 1152
inline constexpr uint16_t HiddenAttributeLine = TextLineOffset(0, 10);  // 1280

struct MonitorState {
  uint16_t DataSegment;  // where the data area was placed at reset
  // Escape-sequence parser.
  uint8_t EscapeState;
  uint8_t EscapeBytes[2];
  // Modes the ROM keeps outside the documented fields.
  bool StatusLineEnabled;  // 25th line (ESC x1 / y1)
  bool CursorVisible;      // ESC y5 / x5
  bool BlockCursor;        // ESC x4 / y4
  uint8_t ModeQuery;       // ESC x? / y? (kept, not acted on)
  uint8_t SavedColumn, SavedRow;
  uint32_t BellCount;  // bells rung since reset
  // A recorder on the character-output entry, as a logic analyser on the ROM call: when
  // on, every byte handed to MonitorPutChar is appended to Recorded (tests read it).
  bool RecordOutput;
  std::string Recorded;
  // During a call: the data area where it lies whole in RAM, its fields used in place; null
  // when every use must go through the address space (see monitor.cpp).
  uint8_t* Fields;
  // Rows known to hold a blank row in the background of BlankColour, per field (bit r for
  // row r), while Video.Generation stays at KnownGeneration, the value the monitor left it.
  uint32_t BlankRows[2];
  uint8_t BlankColour[2][25];
  uint64_t KnownGeneration;
};

extern MonitorState Monitor;

// Power-on: data area placed and pointed to by 0000:03FE, cursor at row 0 column 0,
// colours as given, selectors computed from them, MonNoBackground 0, MonGlyphMask 0,
// MonInterlaceFlag 1 or 0, cursor on (underline), 25th line off.
void MonitorReset(uint8_t foreground, uint8_t background, bool interlaceAvailable);

uint16_t MonitorDataSegment();  // the word at 0000:03FE, read at every use

// The ROM's character-output entry (FE01:0019).
void MonitorPutChar(uint8_t ch);
// Each character of text as MonitorPutChar takes it, in order, with the same effect on every
// byte of the machine; a run of printable characters is drawn in one go.
void MonitorPutText(std::string_view text);

// Sequences more than one part of the program sends. ESC E clears every row but the 25th,
// so a whole clear erases that line first and comes back to the top left.
inline constexpr std::string_view EraseStatusLine = "\x1BY8 \x1BK\x1BY  ";
inline constexpr std::string_view ClearRows =
    "\x1B"
    "E";
