// The plain path: the decoder and the placement as they read when first written, a code
// at a time and a pixel at a time through PlotPoint, with no output window, no row and no
// shortcut. The program runs the row path (DecodeImage, PlaceRowsTo); the tests check it
// against this oracle, which a view runs in its stead when put in Viewer.DecodeWith.
#pragma once

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "graphics/graphics.h"
#include "viewer/gif_reader.h"
#include "viewer/lzw_decoder.h"
#include "viewer/raster.h"

namespace plain {

struct State {
  uint16_t ClearCode, EndCode, FirstFreeCode, FreeCode;
  uint8_t CodeWidth, InitialCodeWidth;
  uint16_t CodeLimit, CodeMask;
  CodeStore* Store;
  uint32_t BitOffset, CodeBytes;
  bool CodesExhausted;
  uint16_t InputCode;
  uint16_t PrefixTable[4096];
  uint8_t SuffixTable[4096];
  // Holds the longest run of pushes one code can cause: one repeated pixel, 4095 suffixes from the
  // capped walk and the first pixel, 1 + 4095 + 1 = 4097.
  uint8_t OutputStack[4097];
  uint16_t StackTop;
  uint16_t CurrentCode, OldCode, SavedCode;
  uint8_t FirstPixel;
  bool FirstCodeTaken;
  void (*Plot)(uint8_t pixel);
};

inline State P;

// Indexed by code width - 2, MaskTable by width - 3: at 3 bits the limit is 8 and the mask 7.
inline constexpr uint16_t LimitTable[10] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
inline constexpr uint16_t MaskTable[10] = {7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

inline uint8_t StoredByte(uint32_t index) {
  return index < P.CodeBytes ? P.Store->FirstBlock[index] : 0;
}

inline void Push(uint8_t pixel) {
  if (P.StackTop < sizeof P.OutputStack) P.OutputStack[P.StackTop++] = pixel;
}

inline uint16_t PixelMask() { return uint16_t(P.ClearCode - 1); }

inline void ResetCodeWidth() {
  P.CodeWidth = P.InitialCodeWidth;
  P.CodeLimit = LimitTable[P.CodeWidth - 2];
  P.FreeCode = P.FirstFreeCode;
  P.CodeMask = MaskTable[P.CodeWidth - 3];
}

// A code that does not lie whole inside the stored bytes ends the data; InputCode then holds
// EndCode, and CodesExhausted tells this from a real end code.
inline void NextCode() {
  const uint32_t byteIndex = P.BitOffset / 8;
  if (uint64_t(P.BitOffset) + P.CodeWidth > uint64_t(P.CodeBytes) * 8) {
    P.CodesExhausted = true;
    P.InputCode = P.EndCode;
    return;
  }
  uint32_t v = uint32_t(StoredByte(byteIndex)) | uint32_t(StoredByte(byteIndex + 1)) << 8;
  // Twelve bits starting at bit 7 of a byte reach 19 bits, so wide codes need a third byte.
  if (P.CodeWidth >= 8) v |= uint32_t(StoredByte(byteIndex + 2)) << 16;
  P.InputCode = uint16_t((v >> (P.BitOffset % 8)) & P.CodeMask);
  // The code is already extracted, as byteIndex counts from the old start of the block. Bit offset
  // 504005 (byte 63000) drops to 5 here, then moves to 14 after a 9-bit code.
  if (P.Store->SecondBlockInUse && byteIndex >= 63000) {
    P.CodeBytes = BringUpSecondBlock(*P.Store, byteIndex);
    P.BitOffset %= 8;
  }
  P.BitOffset += P.CodeWidth;
}

// With no previous string to extend, this code makes no table entry; it only becomes OldCode for
// the next one.
inline void TakeFirstCode() {
  P.CurrentCode = P.InputCode;
  P.OldCode = P.InputCode;
  P.FirstPixel = uint8_t(PixelMask() & P.InputCode);
  P.FirstCodeTaken = true;
  P.Plot(P.FirstPixel);
}

inline void TakeTableCode() {
  const uint16_t pixelMask = PixelMask();
  P.CurrentCode = P.InputCode;
  P.SavedCode = P.InputCode;
  // A code not in the table yet means the previous string plus that string's first pixel, pushed
  // first because it is plotted last. With 6 free, codes 2 and 6 plot 2, then 2 2, and entry 6
  // becomes prefix 2, suffix 2.
  if (P.InputCode >= P.FreeCode) {
    P.CurrentCode = P.OldCode;
    Push(P.FirstPixel);
  }
  // A damaged stream can make an entry its own prefix; without the step cap the walk would not
  // end.
  for (uint16_t steps = 0; P.CurrentCode > pixelMask && steps < 4095; ++steps) {
    Push(P.SuffixTable[P.CurrentCode]);
    P.CurrentCode = P.PrefixTable[P.CurrentCode];
  }
  P.FirstPixel = uint8_t(pixelMask & P.CurrentCode);
  Push(P.FirstPixel);
  for (uint16_t i = P.StackTop; i > 0; --i) P.Plot(P.OutputStack[i - 1]);
  P.StackTop = 0;
  // Once FreeCode is 4096 the table is full: codes still decode, but add nothing until a clear.
  if (P.FreeCode <= 4095) {
    P.PrefixTable[P.FreeCode] = P.OldCode;
    P.SuffixTable[P.FreeCode] = P.FirstPixel;
    ++P.FreeCode;
  }
  P.OldCode = P.SavedCode;
  // Filling entry 7 moves FreeCode to 8, the 3-bit limit, so the next code is read 4 bits wide.
  if (P.FreeCode >= P.CodeLimit && P.CodeWidth < 12) {
    ++P.CodeWidth;
    P.CodeLimit = uint16_t(P.CodeLimit * 2);
    P.CodeMask = MaskTable[P.CodeWidth - 3];
  }
}

// Decodes store code by code from the parameters SetUpCodes left in Decoder, every pixel
// value to plot; the keyboard polled once per code. Decoder.CodesExhausted is left as the
// program's decoder leaves it.
inline DecodeEnding Decode(CodeStore& store, void (*plot)(uint8_t pixel)) {
  // Zeroing also clears FirstCodeTaken, so a stream without a leading clear code starts with a
  // pixel.
  P = State{};
  P.ClearCode = Decoder.ClearCode;
  P.EndCode = Decoder.EndCode;
  P.FirstFreeCode = Decoder.FirstFreeCode;
  P.InitialCodeWidth = Decoder.InitialCodeWidth;
  P.CodeWidth = Decoder.CodeWidth;
  P.CodeLimit = Decoder.CodeLimit;
  P.CodeMask = Decoder.CodeMask;
  P.FreeCode = Decoder.FreeCode;
  P.OldCode = Decoder.OldCode;
  P.FirstPixel = Decoder.FirstPixel;
  P.BitOffset = Decoder.BitOffset;
  P.Store = &store;
  P.Plot = plot;
  P.CodeBytes = std::min<uint32_t>(store.StoredBytes, BufferSize);
  DecodeEnding ending;
  for (;;) {
    NextCode();
    // Tested before EndCode, which InputCode also equals when the data run out.
    if (P.CodesExhausted) {
      ending = DecodeEnding::DataRanOut;
      break;
    }
    if (P.InputCode == P.EndCode) {
      ending = DecodeEnding::EndCode;
      break;
    }
    if (P.InputCode == P.ClearCode) {
      ResetCodeWidth();
      P.FirstCodeTaken = false;
    } else if (!P.FirstCodeTaken) {
      TakeFirstCode();
    } else {
      TakeTableCode();
    }
    // Runs after the code's pixels are plotted; a key other than Escape is read and dropped.
    if (KeyWaiting() && ReadKeyCode() == 27) {
      ending = DecodeEnding::Escape;
      break;
    }
  }
  Decoder.CodesExhausted = P.CodesExhausted;
  Decoder.OldCode = P.OldCode;
  Decoder.FirstPixel = P.FirstPixel;
  return ending;
}

// ---- The placement, a pixel at a time ----

inline constexpr uint32_t OffScreen = 32767;
inline constexpr uint8_t PassStart[4] = {0, 4, 2, 1};
inline constexpr uint8_t PassStep[4] = {8, 8, 4, 2};

inline void PlotInterlaced(uint16_t x, uint16_t y, uint8_t colour) {
  SelectFieldOf(y);
  PlotPoint(int16_t(std::min<uint32_t>(x, OffScreen)), int16_t(y / 2), colour);
}

// Coordinates are capped before narrowing, since 40000 as int16_t would turn negative.
inline void PlotAt(uint32_t x, uint32_t y, uint8_t colour) {
  if (Raster.UseInterlace)
    PlotInterlaced(uint16_t(std::min(x, OffScreen)), uint16_t(y), colour);
  else
    PlotPoint(int16_t(std::min(x, OffScreen)), int16_t(std::min(y, OffScreen)), colour);
}

// Passes without rows are skipped: at height 3, row 0 leads past 8 and 4 to row 2. The cap at
// 65535 keeps the row from wrapping to the top of the picture.
inline void AdvanceRow() {
  if (!Reader.ImageInterlaced) {
    if (Raster.RasterY < 65535) ++Raster.RasterY;
    return;
  }
  uint32_t row = uint32_t(Raster.RasterY) + PassStep[Raster.InterlacePass];
  while (Raster.InterlacePass < 3 && row >= Reader.ImageHeight) {
    ++Raster.InterlacePass;
    row = PassStart[Raster.InterlacePass];
  }
  Raster.RasterY = uint16_t(std::min<uint32_t>(row, 65535));
}

inline void PlotIndex(uint8_t pixel) {
  uint32_t px = Raster.RasterX;
  // Columns 6 and 7 both land on 3, so the later pixel stays.
  if (Raster.HalveWidth) px >>= 1;
  uint32_t py = Raster.RasterY;
  if (Raster.HalveHeight) py >>= 1;
  if (Raster.DoubleWidth) px *= 2;
  if (!Raster.SkipPixel && Reader.ImageWidth != 0 && Reader.ImageHeight != 0) {
    const uint8_t colour = Reader.ColorMap[pixel];
    PlotAt(px, py, colour);
    if (Raster.DoubleWidth) PlotAt(px + 1, py, colour);
  }
  ++Raster.RasterX;
  if (Raster.RasterX == Reader.ImageWidth) {
    Raster.RasterX = 0;
    AdvanceRow();
  }
  // Decides for the next pixel, after the row has advanced. The last-row test comes first, so
  // surplus pixels stay undrawn in every mode; halving drops odd rows.
  if (Raster.RasterY >= Reader.ImageHeight)
    Raster.SkipPixel = true;
  else if (Raster.HalveHeight)
    Raster.SkipPixel = (Raster.RasterY & 1) != 0;
  else if (!Raster.UseInterlace)
    Raster.SkipPixel = Raster.RasterY > 225;
  else
    Raster.SkipPixel = Raster.RasterY > 512;
}

// A whole view's decoding and placement, for Viewer.DecodeWith.
inline DecodeEnding DecodeAndPlot(CodeStore& store) { return Decode(store, PlotIndex); }

}  // namespace plain
