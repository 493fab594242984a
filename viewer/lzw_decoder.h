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

// The row path's output window, and room beyond it for the longest string (4097 values)
// written in 8-byte pieces.
inline constexpr uint32_t OutputBytes = 1u << 18;
inline constexpr uint32_t OutputSlack = 4097 + 16;

struct DecoderState {
  // Set up by SetUpCodes for each picture.
  uint16_t ClearCode, EndCode, FirstFreeCode, FreeCode;
  uint8_t CodeWidth, InitialCodeWidth;
  uint16_t CodeLimit, CodeMask;

  // Reading position in the code store.
  CodeStore* Store;
  uint32_t BitOffset, ByteIndex;
  uint32_t CodeBytes;   // bytes at the start of FirstBlock that the decoder may read
  bool CodesExhausted;  // the last code asked for lay beyond CodeBytes
  uint16_t InputCode;

  // The string table and the output of one code.
  uint16_t PrefixTable[4096];
  uint8_t SuffixTable[4096];
  uint8_t OutputStack[4097];
  uint16_t StackTop;
  uint16_t CurrentCode, OldCode, SavedCode;
  uint8_t FirstPixel;
  bool FirstCodeTaken;  // a code has been taken as a pixel since the start or a clear code
  void (*Plot)(uint8_t pixel);

  // The row path: every pixel value of the stream written in turn into DecoderOutput
  // (which holds stream positions OutputBase onwards), the raster reading its rows there. Of the
  // entries made since the last clear code it knows each string's length (0: not known,
  // walked step by step as the plain path walks it) and where in the stream the string
  // was last written, so that it is copied from there while Output still holds it. Only
  // entries from FirstFreeCode up to FreeCode are ever consulted.
  uint16_t StringLength[4096];
  uint32_t StringStart[4096];
  uint32_t OutputBase;
};

extern DecoderState Decoder;

// The row path's output: scratch, always written before it is read, so no reset touches
// it and a run that draws nothing never maps it.
struct DecoderOutputWindow {
  uint8_t Bytes[OutputBytes + OutputSlack];
};
extern DecoderOutputWindow DecoderOutput;

void DecoderReset();

// The LZW parameters of a minimum code size; false for sizes outside 2..8, which GIF87a
// does not allow and the tables do not reach.
bool SetUpCodes(uint8_t minimumCodeSize);
void ResetCodeWidth();
void NextCode();

// Decodes store from BitOffset on, giving every pixel value to plot in stream order; the
// keyboard is polled once per code. A block shift releases store's SecondBlock. Given
// PlotIndex, it writes whole strings into the raster's rows instead where it can
// (RowPathUsable), with the same planes whenever anything can look.
DecodeEnding DecodeImage(CodeStore& store, void (*plot)(uint8_t pixel));
