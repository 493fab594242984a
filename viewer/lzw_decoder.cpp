// The LZW decoder: variable-width codes from the code store, the string table, and the
// pixel values handed on in stream order.
#include "viewer/lzw_decoder.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "viewer/raster.h"

DecoderState Decoder;
DecoderOutputWindow DecoderOutput;

namespace {

constexpr uint16_t ClearCodeTable[9] = {1,  2,  4,   8,  16,
                                        32, 64, 128, 256};  // minimum code size 0..8
constexpr uint16_t LimitTable[10] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};    // width 2..11
constexpr uint16_t MaskTable[10] = {7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};  // width 3..12
constexpr uint8_t SmallestCodeSize = 2;
constexpr uint8_t LargestCodeSize = 8;
constexpr uint8_t MaxCodeWidth = 12;
constexpr uint16_t LastTableCode = 4095;
constexpr uint32_t ShiftPoint = 63000;    // reading position from which SecondBlock moves up
constexpr uint32_t ShiftedBytes = 63000;  // bytes of SecondBlock that the shift brings up
constexpr uint8_t EscapeKey = 27;
// A string walk takes at most this many suffixes: one per table entry.
constexpr uint16_t MaxWalk = 4095;

// A byte of the stored data, 0 beyond it, so a gather at the end never reads stale bytes.
uint8_t StoredByte(uint32_t index) {
  return index < Decoder.CodeBytes ? Decoder.Store->FirstBlock[index] : 0;
}

void Push(uint8_t pixel) {
  // The walk bound keeps StackTop at most 4097, the stack's size; this guards it anyway.
  if (Decoder.StackTop < sizeof Decoder.OutputStack)
    Decoder.OutputStack[Decoder.StackTop++] = pixel;
}

// Codes below the clear code stand for themselves: ClearCode - 1 is the pixel mask, so a
// colour table larger than the code size does not turn pixel codes into table codes.
uint16_t PixelMask() { return uint16_t(Decoder.ClearCode - 1); }

// The code after a clear code, or the first code of a stream without one, is a pixel
// value whatever it is, and makes no table entry.
void TakeFirstCode() {
  Decoder.CurrentCode = Decoder.InputCode;
  Decoder.OldCode = Decoder.InputCode;
  Decoder.FirstPixel = uint8_t(PixelMask() & Decoder.InputCode);
  Decoder.FirstCodeTaken = true;
  Decoder.Plot(Decoder.FirstPixel);
}

void TakeTableCode() {
  const uint16_t pixelMask = PixelMask();
  Decoder.CurrentCode = Decoder.InputCode;
  Decoder.SavedCode = Decoder.InputCode;
  // A code not in the table yet stands for the last string and its own first pixel. A code
  // beyond the next free one, which GIF does not allow, is taken the same way, as if it
  // were the next free code.
  if (Decoder.InputCode >= Decoder.FreeCode) {
    Decoder.CurrentCode = Decoder.OldCode;
    Push(Decoder.FirstPixel);
  }
  // CurrentCode is 0..4095 (12-bit codes, table entries hold earlier codes), and a corrupt
  // table can hold a cycle: at most MaxWalk steps.
  for (uint16_t steps = 0; Decoder.CurrentCode > pixelMask && steps < MaxWalk; ++steps) {
    Push(Decoder.SuffixTable[Decoder.CurrentCode]);
    Decoder.CurrentCode = Decoder.PrefixTable[Decoder.CurrentCode];
  }
  Decoder.FirstPixel = uint8_t(pixelMask & Decoder.CurrentCode);
  Push(Decoder.FirstPixel);
  for (uint16_t i = Decoder.StackTop; i > 0; --i) Decoder.Plot(Decoder.OutputStack[i - 1]);
  Decoder.StackTop = 0;

  // A full table takes no entry until the next clear code.
  if (Decoder.FreeCode <= LastTableCode) {
    Decoder.PrefixTable[Decoder.FreeCode] = Decoder.OldCode;
    Decoder.SuffixTable[Decoder.FreeCode] = Decoder.FirstPixel;
    ++Decoder.FreeCode;  // at most 4096
  }
  Decoder.OldCode = Decoder.SavedCode;
  if (Decoder.FreeCode >= Decoder.CodeLimit && Decoder.CodeWidth < MaxCodeWidth) {
    ++Decoder.CodeWidth;
    Decoder.CodeLimit = uint16_t(Decoder.CodeLimit * 2);  // 2048 * 2 = 4096 at most
    Decoder.CodeMask = MaskTable[Decoder.CodeWidth - 3];
  }
}

}  // namespace

void DecoderReset() { Decoder = DecoderState{}; }

bool SetUpCodes(uint8_t minimumCodeSize) {
  if (minimumCodeSize < SmallestCodeSize || minimumCodeSize > LargestCodeSize) return false;
  Decoder.ClearCode = ClearCodeTable[minimumCodeSize];
  Decoder.EndCode = uint16_t(Decoder.ClearCode + 1);
  Decoder.FirstFreeCode = uint16_t(Decoder.ClearCode + 2);
  Decoder.InitialCodeWidth = uint8_t(minimumCodeSize + 1);  // 3..9
  ResetCodeWidth();
  return true;
}

void ResetCodeWidth() {
  Decoder.CodeWidth = Decoder.InitialCodeWidth;
  Decoder.CodeLimit = LimitTable[Decoder.CodeWidth - 2];
  Decoder.FreeCode = Decoder.FirstFreeCode;
  Decoder.CodeMask = MaskTable[Decoder.CodeWidth - 3];
}

void NextCode() {
  Decoder.ByteIndex = Decoder.BitOffset / 8;
  // A code is taken only when all its bits lie in the data the decoder can reach.
  if (uint64_t(Decoder.BitOffset) + Decoder.CodeWidth > uint64_t(Decoder.CodeBytes) * 8) {
    Decoder.CodesExhausted = true;
    Decoder.InputCode = Decoder.EndCode;
    return;
  }
  uint32_t v = uint32_t(StoredByte(Decoder.ByteIndex)) | uint32_t(StoredByte(Decoder.ByteIndex + 1))
                                                             << 8;
  if (Decoder.CodeWidth >= 8) v |= uint32_t(StoredByte(Decoder.ByteIndex + 2)) << 16;
  Decoder.InputCode = uint16_t((v >> (Decoder.BitOffset % 8)) & Decoder.CodeMask);

  // ByteIndex grows by at most 2 a code, so it is 63000 or 63001 here the first time, and at
  // most 1000 unread bytes of FirstBlock move down.
  CodeStore& store = *Decoder.Store;
  if (store.SecondBlockInUse && Decoder.ByteIndex >= ShiftPoint) {
    const uint32_t unread = BufferSize - Decoder.ByteIndex;  // 999..1000
    std::memmove(store.FirstBlock, store.FirstBlock + Decoder.ByteIndex, unread);
    std::memcpy(store.FirstBlock + unread, store.SecondBlock, ShiftedBytes);
    const uint32_t secondStored = store.StoredBytes - BufferSize;  // 0..64000
    Decoder.CodeBytes = unread + std::min(secondStored, ShiftedBytes);
    Decoder.BitOffset %= 8;
    ReleaseBlock(store.SecondBlock);
    store.SecondBlockInUse = false;
  }
  Decoder.BitOffset += Decoder.CodeWidth;
}

namespace {

// Output kept behind the writing position when the window moves on: the strings of recent
// entries are copied from there.
constexpr uint32_t KeptOutput = 1u << 16;

// Every pixel value as itself, the source a pixel code's string is copied from.
constexpr auto MakePixelValues() {
  struct Values {
    uint8_t Bytes[256 + 8];
  } v{};
  for (int i = 0; i < 256; ++i) v.Bytes[i] = uint8_t(i);
  return v;
}
constexpr auto PixelValueTable = MakePixelValues();
constexpr const uint8_t* PixelValues = PixelValueTable.Bytes;

// n values from src to out, 8 at a time: src + n lies at or before out, and what is
// written beyond out + n is scratch.
inline void CopyString(uint8_t* out, const uint8_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, src + i, 8);
    std::memcpy(out + i, &eight, 8);
  }
}

// The decode loop of DecodeImage with PlotIndex, its state in locals: codes gathered four
// bytes at a time, each string written forward into Output (copied from its last place
// where it is known), the raster's rows read from there. Everything NextCode and
// TakeTableCode do, it does in the same order.
DecodeEnding DecodeIntoRows(CodeStore& store) {
  DecoderState& d = Decoder;
  const uint16_t pixelMask = PixelMask();
  const uint16_t clearCode = d.ClearCode, endCode = d.EndCode, firstFree = d.FirstFreeCode;
  uint16_t* const prefix = d.PrefixTable;
  uint8_t* const suffix = d.SuffixTable;
  uint16_t* const length = d.StringLength;
  uint32_t* const start = d.StringStart;
  uint8_t* const output = DecoderOutput.Bytes;
  uint8_t* const block = store.FirstBlock;

  uint32_t bitOffset = d.BitOffset;
  uint32_t codeBytes = d.CodeBytes;
  uint8_t codeWidth = d.CodeWidth;
  uint16_t codeMask = d.CodeMask, codeLimit = d.CodeLimit, freeCode = d.FreeCode;
  uint16_t oldCode = d.OldCode;
  uint8_t firstPixel = d.FirstPixel;
  bool firstCodeTaken = d.FirstCodeTaken;
  uint16_t code = 0, currentCode = d.CurrentCode;
  // Output holds stream positions base onwards, fill of them; the last string written
  // began at oldStart and was oldLength long.
  uint32_t base = 0, fill = 0, oldStart = 0, oldLength = 0;
  DecodeEnding ending;

  // Pixel codes are strings of one value; the clear and end codes are no strings.
  for (uint16_t c = 0; c <= pixelMask; ++c) length[c] = 1;
  length[clearCode] = 0;
  length[endCode] = 0;

  StartRows(output);
  for (;;) {
    // NextCode.
    const uint32_t byteIndex = bitOffset >> 3;
    if (uint64_t(bitOffset) + codeWidth > uint64_t(codeBytes) * 8) {
      d.CodesExhausted = true;
      code = endCode;
      ending = DecodeEnding::DataRanOut;
      break;
    }
    uint32_t v;
    if (byteIndex + 4 <= codeBytes) {
      std::memcpy(&v, block + byteIndex, 4);  // the bits beyond the code are masked off
    } else {
      v = 0;
      for (uint32_t i = 0; i < 3 && byteIndex + i < codeBytes; ++i)
        v |= uint32_t(block[byteIndex + i]) << (8 * i);
    }
    code = uint16_t((v >> (bitOffset & 7)) & codeMask);
    if (store.SecondBlockInUse && byteIndex >= ShiftPoint) {
      const uint32_t unread = BufferSize - byteIndex;
      std::memmove(block, block + byteIndex, unread);
      std::memcpy(block + unread, store.SecondBlock, ShiftedBytes);
      codeBytes = unread + std::min(store.StoredBytes - BufferSize, ShiftedBytes);
      bitOffset %= 8;
      ReleaseBlock(store.SecondBlock);
      store.SecondBlockInUse = false;
    }
    bitOffset += codeWidth;

    if (code == endCode) {
      ending = DecodeEnding::EndCode;
      break;
    }
    if (code == clearCode) {
      codeWidth = d.InitialCodeWidth;
      codeLimit = LimitTable[codeWidth - 2];
      freeCode = firstFree;
      codeMask = MaskTable[codeWidth - 3];
      firstCodeTaken = false;
    } else {
      // The window moves on before a string could run past it; the current row stays.
      if (fill > OutputBytes - 4097) {
        const uint32_t rowAt = uint32_t(Raster.Row - output);
        const uint32_t cut = std::min(rowAt, fill - KeptOutput);
        std::memmove(output, output + cut, fill - cut);
        base += cut;
        fill -= cut;
        Raster.Row -= cut;
      }
      uint8_t* const out = output + fill;
      uint32_t n;
      if (!firstCodeTaken) {
        currentCode = code;
        oldCode = code;
        firstPixel = uint8_t(pixelMask & code);
        firstCodeTaken = true;
        out[0] = firstPixel;
        n = 1;
      } else {
        // Known strings (length not 0) are copied: a pixel code from the pixel values, an
        // entry from the stream where its string last stood, a code not in the table yet
        // (or beyond it) as the last string, just written, and that string's first pixel.
        // The rest are walked through the table.
        const bool oldKnown = oldCode < freeCode && length[oldCode] != 0;
        uint8_t newFirst;
        if (code < freeCode && length[code] != 0 && (code <= pixelMask || start[code] >= base)) {
          const uint8_t* src =
              code <= pixelMask ? PixelValues + code : output + (start[code] - base);
          n = length[code];
          newFirst = src[0];
          CopyString(out, src, n);
        } else if (code >= freeCode && oldKnown) {
          n = oldLength;
          CopyString(out, output + (oldStart - base), n);
          out[n++] = firstPixel;
          newFirst = firstPixel;
        } else if (code < freeCode && length[code] != 0) {
          // Known, but no longer in the window: its prefixes are all entries made since the
          // clear code, ending on a pixel code.
          n = length[code];
          uint8_t* p = out + n;
          uint16_t c = code;
          do {
            *--p = suffix[c];
            c = prefix[c];
          } while (c > pixelMask);
          *--p = uint8_t(c);
          newFirst = uint8_t(c);
        } else {
          // Built on a stale entry, a clear or end code or itself: walked as TakeTableCode
          // walks it, bound and all.
          const bool repeat = code >= freeCode;
          uint8_t* stack = d.OutputStack;
          uint16_t top = 0, c = repeat ? oldCode : code;
          for (uint16_t steps = 0; c > pixelMask && steps < MaxWalk; ++steps) {
            stack[top++] = suffix[c];
            c = prefix[c];
          }
          newFirst = uint8_t(pixelMask & c);
          stack[top++] = newFirst;
          for (uint16_t i = 0; i < top; ++i) out[i] = stack[top - 1 - i];
          n = top;
          if (repeat) out[n++] = firstPixel;
        }
        currentCode = newFirst;

        if (freeCode <= LastTableCode) {
          prefix[freeCode] = oldCode;
          suffix[freeCode] = newFirst;
          // The last string and this one's first pixel, side by side in the stream.
          length[freeCode] = oldKnown ? uint16_t(oldLength + 1) : 0;
          start[freeCode] = oldStart;
          ++freeCode;
        }
        oldCode = code;
        firstPixel = newFirst;
        if (freeCode >= codeLimit && codeWidth < MaxCodeWidth) {
          ++codeWidth;
          codeLimit = uint16_t(codeLimit * 2);
          codeMask = MaskTable[codeWidth - 3];
        }
      }
      oldStart = base + fill;
      oldLength = n;
      fill += n;
      Raster.RowFill += n;
      if (Raster.RowFill >= Reader.ImageWidth) PlaceCompleteRows();
    }

    // Key test, as the plain loop makes it; the row is in the planes before a key is taken.
    if (KeyWaiting()) {
      PlaceRowSoFar();
      if (ReadKeyCode() == EscapeKey) {
        ending = DecodeEnding::Escape;
        break;
      }
    }
  }
  EndRows();
  d.OutputBase = base;
  d.BitOffset = bitOffset;
  d.ByteIndex = bitOffset >> 3;
  d.CodeBytes = codeBytes;
  d.CodeWidth = codeWidth;
  d.CodeMask = codeMask;
  d.CodeLimit = codeLimit;
  d.FreeCode = freeCode;
  d.OldCode = oldCode;
  d.SavedCode = oldCode;
  d.FirstPixel = firstPixel;
  d.FirstCodeTaken = firstCodeTaken;
  d.CurrentCode = currentCode;
  d.InputCode = code;
  d.StackTop = 0;
  return ending;
}

}  // namespace

DecodeEnding DecodeImage(CodeStore& store, void (*plot)(uint8_t pixel)) {
  Decoder.Store = &store;
  Decoder.Plot = plot;
  Decoder.StackTop = 0;
  Decoder.CodeBytes = std::min<uint32_t>(store.StoredBytes, BufferSize);
  Decoder.CodesExhausted = false;
  // A stream need not begin with a clear code: its first code is then a pixel value.
  Decoder.FirstCodeTaken = false;
  if (plot == PlotIndex && RowPathUsable()) return DecodeIntoRows(store);
  // Every code advances BitOffset by at least 3 bits through at most 127000 stored bytes,
  // so the codes run out after at most 338667 passes if no end code or Escape comes first.
  for (;;) {
    NextCode();
    if (Decoder.CodesExhausted) return DecodeEnding::DataRanOut;
    if (Decoder.InputCode == Decoder.EndCode) return DecodeEnding::EndCode;
    if (Decoder.InputCode == Decoder.ClearCode) {
      // The next code is read as the first of a stream, so a clear or an end code there is
      // taken as what it is, never as a pixel.
      ResetCodeWidth();
      Decoder.FirstCodeTaken = false;
    } else if (!Decoder.FirstCodeTaken) {
      TakeFirstCode();
    } else {
      TakeTableCode();
    }
    if (KeyWaiting() && ReadKeyCode() == EscapeKey) return DecodeEnding::Escape;
  }
}
