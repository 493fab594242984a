// The LZW decoder: variable-width codes from the code store, the string table, and the
// pixel values handed on one at a time. It ends nothing itself: it says how the codes
// ended and leaves the rest to its caller.
#pragma once

#include <cstdint>

#include "viewer/gif_reader.h"

// How the codes ended. A user break (Ctrl-C, Ctrl-Break) is no ending of the decoder's:
// the break handler ends the program inside the key read, before the decoder sees a key.
enum class DecodeEnding {
  EndCode,     // the end code was read
  DataRanOut,  // the stored data ended before an end code
  Escape,      // the user pressed Escape
};

// The decoder's output window, and room beyond it for the longest string (4097 values)
// written in 16-byte pieces. It moves on once it is nearly full, keeping the 64 KiB behind
// the writing position (strings are copied from there) and the current row (at most 65535
// values), so after a move at most 69632 values stand in it: 128 KiB leaves room for
// about 60000 more before the next move. Behind the room, never moved, stand the 256 pixel
// values themselves, so that a pixel code is copied as any other string.
inline constexpr uint32_t OutputBytes = 1u << 17;
inline constexpr uint32_t OutputSlack = 4097 + 16;
inline constexpr uint32_t PixelValuesAt = OutputBytes + OutputSlack;
inline constexpr uint32_t PixelValueBytes = 256 + 16;

// Where a code's string stands in the output window, to be copied from there: its first
// value's index in DecoderOutput and its length, 0 when it is not there (no string, a
// string not known, or one the window has moved past).
struct StringCopy {
  uint32_t Start, Length;
};

struct DecoderState {
  // Set up by SetUpCodes for each picture.
  uint16_t ClearCode, EndCode, FirstFreeCode, FreeCode;
  uint8_t CodeWidth, InitialCodeWidth;
  uint16_t CodeLimit, CodeMask;

  // Reading position in the code store.
  uint32_t BitOffset;
  uint32_t CodeBytes;   // bytes at the start of FirstBlock that the decoder may read
  bool CodesExhausted;  // the last code asked for lay beyond CodeBytes

  // The string table, entries 0..4095 and one more (4096) that a full table writes and
  // nothing reads. Of the entries made since the last clear code the decoder knows each
  // string's copy in the output while the window still holds it (Copies), else its length
  // to walk through the table (WalkLength, 0: not known, walked at most 4095 steps). The
  // entry FreeCode is set up ahead from the last string, so that a code not in the table
  // yet is copied as the others: the last string, which its own first value follows.
  // Entries beyond FreeCode have no copy; entries from TableTop up have never been set up.
  uint16_t PrefixTable[4097];
  uint8_t SuffixTable[4097];
  StringCopy Copies[4097];
  uint16_t WalkLength[4097];
  uint16_t TableTop;
  uint8_t OutputStack[4097];  // a walked string, last value first
  uint16_t OldCode;
  uint8_t FirstPixel;
  bool FirstCodeTaken;  // a code has been taken as a pixel since the start or a clear code

  // Every pixel value of the stream is written in turn into DecoderOutput, which holds
  // stream positions OutputBase onwards, OutputFill of them at the end of a view.
  uint32_t OutputBase, OutputFill;
};

extern DecoderState Decoder;

// The output: scratch, always written before it is read, so no reset touches it and a run
// that draws nothing never maps it.
struct DecoderOutputWindow {
  uint8_t Bytes[PixelValuesAt + PixelValueBytes];
};
extern DecoderOutputWindow DecoderOutput;

void DecoderReset();

// The LZW parameters of a minimum code size; false for sizes outside 2..8, which GIF87a
// does not allow and the tables do not reach.
bool SetUpCodes(uint8_t minimumCodeSize);
// A view's share of the decoder: reading from the store's first bit.
void RestartCodes();

// Decodes store from BitOffset on, writing every pixel value in stream order into the
// output for the raster's rows (raster.h), which places them; the keyboard is polled once
// per code, with the planes as they would be had every pixel before it been plotted. A
// block shift gives back store's SecondBlock.
DecodeEnding DecodeImage(CodeStore& store);
