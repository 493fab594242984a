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
constexpr uint32_t ShiftPoint = 63000;  // reading position from which SecondBlock moves up
constexpr uint8_t EscapeKey = 27;
// A string walk takes at most this many suffixes: one per table entry.
constexpr uint16_t MaxWalk = 4095;

// The width a clear code sets back, and the step to the next width once the next free code
// reaches the limit (at most 12 bits): the code limit and mask of a width.
inline void SetWidth(uint8_t width, uint16_t& limit, uint16_t& mask) {
  limit = width <= 11 ? LimitTable[width - 2] : uint16_t(4096);
  mask = MaskTable[width - 3];
}

}  // namespace

void DecoderReset() { Decoder = DecoderState{}; }

bool SetUpCodes(uint8_t minimumCodeSize) {
  if (minimumCodeSize < SmallestCodeSize || minimumCodeSize > LargestCodeSize) return false;
  Decoder.ClearCode = ClearCodeTable[minimumCodeSize];
  Decoder.EndCode = uint16_t(Decoder.ClearCode + 1);
  Decoder.FirstFreeCode = uint16_t(Decoder.ClearCode + 2);
  Decoder.InitialCodeWidth = uint8_t(minimumCodeSize + 1);  // 3..9
  Decoder.CodeWidth = Decoder.InitialCodeWidth;
  Decoder.FreeCode = Decoder.FirstFreeCode;
  SetWidth(Decoder.CodeWidth, Decoder.CodeLimit, Decoder.CodeMask);
  return true;
}

void RestartCodes() { Decoder.BitOffset = 0; }

namespace {

// Output kept behind the writing position when the window moves on: the strings of recent
// entries are copied from there.
constexpr uint32_t KeptOutput = 1u << 16;

// A string of n values (1..4097) from src to out in 16-byte pieces; what is written beyond
// out + n is scratch. src + n lies at or before out, or src + n - 1 is out: a code not in
// the table yet, the last string (just written, n - 1 values) and its own first value.
// Then a piece reads values not yet written only beyond the last string, so only the last
// value can be wrong, and it is copied again once the first is written.
inline void CopyString(uint8_t* out, const uint8_t* src, uint32_t n) {
  uint8_t piece[16];
  std::memcpy(piece, src, 16);
  std::memcpy(out, piece, 16);
  for (uint32_t i = 16; i < n; i += 16) {
    std::memcpy(piece, src + i, 16);
    std::memcpy(out + i, piece, 16);
  }
  out[n - 1] = src[n - 1];
}

// The stream's bits from bit pos on, 64 - pos % 8 of them, the lowest first; bytes beyond the
// data the decoder may read count as 0.
inline uint64_t BitsFrom(const uint8_t* block, uint32_t codeBytes, uint32_t pos) {
  const uint32_t at = pos >> 3;
  uint64_t v = 0;
  if (at + 8 <= codeBytes)
    std::memcpy(&v, block + at, 8);
  else
    for (uint32_t i = 0; at + i < codeBytes; ++i) v |= uint64_t(block[at + i]) << (8 * i);
  return v >> (pos & 7);
}

// How many codes from bit pos on need neither the data's end nor the shift checked: each
// takes at most 12 bits, each refill loads 8 bytes from below (pos + 12) / 8, and none may
// begin at the shift point.
inline uint32_t CodesWithoutCheck(uint32_t pos, uint32_t codeBytes, bool shiftAhead) {
  int64_t limit = int64_t(codeBytes) * 8 - 80;
  if (shiftAhead) limit = std::min<int64_t>(limit, int64_t(ShiftPoint) * 8);
  return limit > int64_t(pos) ? uint32_t((limit - pos + 11) / 12) : 0;
}

}  // namespace


DecodeEnding DecodeImage(CodeStore& store) {
  DecoderState& d = Decoder;
  // Codes below the clear code stand for themselves: ClearCode - 1 is the pixel mask, so a
  // colour table larger than the code size does not turn pixel codes into table codes.
  const uint16_t pixelMask = uint16_t(d.ClearCode - 1);
  const uint16_t clearCode = d.ClearCode, endCode = d.EndCode, firstFree = d.FirstFreeCode;
  uint16_t* const prefix = d.PrefixTable;
  uint8_t* const suffix = d.SuffixTable;
  StringCopy* const copies = d.Copies;
  uint16_t* const walkLength = d.WalkLength;
  uint8_t* const output = DecoderOutput.Bytes;
  uint8_t* const block = store.FirstBlock;

  uint32_t codeBytes = std::min<uint32_t>(store.StoredBytes, BufferSize);
  // The code bits in a reservoir: the next `held` bits of the stream in bits, the lowest
  // first, and the bytes from next on still to load (next * 8 - held is the reading
  // position). The checks against the data's end and for the block shift are made once per
  // batch of `unchecked` codes. The first code, like the first after a clear code, is read
  // through the checks and taken by the general step below.
  uint64_t bits = 0;
  uint32_t held = 64 - (d.BitOffset & 7), next = (d.BitOffset >> 3) + 8;
  uint32_t unchecked = 0;
  uint8_t codeWidth = d.CodeWidth;
  uint16_t codeMask = d.CodeMask, codeLimit = d.CodeLimit;
  uint32_t freeCode = d.FreeCode;
  // The next free code at which the width steps (never once it is 12).
  uint32_t growAt = codeWidth < MaxCodeWidth ? codeLimit : 0xFFFFu;
  uint16_t oldCode = d.OldCode;
  uint8_t firstPixel = d.FirstPixel;
  // A stream need not begin with a clear code: its first code is then a pixel value.
  bool firstCodeTaken = false;
  d.CodesExhausted = false;
  // Output holds stream positions base onwards; out is where the next string goes.
  uint32_t base = 0;
  uint8_t* out = output;
  uint8_t* const moveAt = output + (OutputBytes - 4097);
  DecodeEnding ending;

  // Pixel codes are strings of one value, copied from the values themselves; the clear
  // and end codes are no strings, and no entry is made yet.
  for (uint32_t v = 0; v < PixelValueBytes; ++v) output[PixelValuesAt + v] = uint8_t(v);
  for (uint16_t c = 0; c <= pixelMask; ++c) copies[c] = StringCopy{PixelValuesAt + c, 1};
  const uint32_t top = std::min<uint32_t>(d.TableTop, LastTableCode + 1);
  for (uint32_t c = clearCode; c <= top; ++c) copies[c] = StringCopy{0, 0};
  walkLength[clearCode] = 0;
  walkLength[endCode] = 0;
  // Entries up to the highest next free code since the clear code are set up; until the
  // view ends, any may be.
  uint32_t reached = firstFree;
  d.TableTop = LastTableCode + 1;

  // Whether the string of code c is known: a pixel code, or an entry made since the clear
  // code from known strings (in the window or not).
  const auto known = [&](uint32_t c) {
    return c < freeCode && (copies[c].Length != 0 || walkLength[c] != 0);
  };
  // The entry FreeCode set up ahead from the string of code c just written at at, n long.
  const auto setUpNext = [&](uint32_t c, const uint8_t* at, uint32_t n) {
    if (known(c)) {
      copies[freeCode] = StringCopy{uint32_t(at - output), n + 1};
    } else {
      copies[freeCode] = StringCopy{0, 0};
      walkLength[freeCode] = 0;
    }
  };

  uint32_t rowRoom = StartRows(output);  // values that complete the current row
  // Every code advances the reading position by at least 3 bits through at most 127000 stored
  // bytes, so the codes run out after at most 338667 passes if no end code or Escape comes first.
  for (;;) {
    uint16_t code;
    if (unchecked != 0) {
      --unchecked;
      if (held < 12) {
        uint64_t eight;
        std::memcpy(&eight, block + next, 8);
        bits |= eight << held;
        next += (63 - held) >> 3;
        held |= 56;
      }
      code = uint16_t(bits & codeMask);
      bits >>= codeWidth;
      held -= codeWidth;

      // The common step: a string the window holds, copied; the entry it completes made;
      // the next one set up.
      const StringCopy s = copies[code];
      if (s.Length != 0 && out <= moveAt) {
        const uint8_t* const src = output + s.Start;
        const uint32_t n = s.Length;
        CopyString(out, src, n);
        const uint8_t newFirst = src[0];
        // A full table writes entry 4096, which no code reaches.
        prefix[freeCode] = oldCode;
        suffix[freeCode] = newFirst;
        freeCode += freeCode <= LastTableCode;
        if (freeCode >= growAt) {
          ++codeWidth;
          SetWidth(codeWidth, codeLimit, codeMask);
          growAt = codeWidth < MaxCodeWidth ? codeLimit : 0xFFFFu;
        }
        copies[freeCode] = StringCopy{uint32_t(out - output), n + 1};
        oldCode = code;
        firstPixel = newFirst;
        out += n;
        if (n >= rowRoom)
          rowRoom = PlaceRowsTo(out);
        else
          rowRoom -= n;
        RowEndsAt(out);
        goto poll;
      }
    } else {
      // A code is taken only when all its bits lie in the data the decoder can reach.
      uint32_t pos = next * 8 - held;
      if (uint64_t(pos) + codeWidth > uint64_t(codeBytes) * 8) {
        d.CodesExhausted = true;
        ending = DecodeEnding::DataRanOut;
        break;
      }
      code = uint16_t(BitsFrom(block, codeBytes, pos) & codeMask);
      // A code takes at most 2 bytes, so the shift comes at byte 63000 or 63001.
      if (store.SecondBlockInUse && (pos >> 3) >= ShiftPoint) {
        codeBytes = BringUpSecondBlock(store, pos >> 3);
        pos &= 7;
      }
      pos += codeWidth;
      bits = BitsFrom(block, codeBytes, pos);
      held = 64 - (pos & 7);
      next = (pos >> 3) + 8;
      unchecked = CodesWithoutCheck(pos, codeBytes, store.SecondBlockInUse);
    }

    // The general step: every code the common step does not take.
    if (code == endCode) {
      ending = DecodeEnding::EndCode;
      break;
    }
    if (code == clearCode) {
      // The next code is read as the first of a stream, so a clear or an end code there is
      // taken as what it is, never as a pixel; it is read through the checks, so that it
      // comes here.
      for (uint32_t c = firstFree; c <= freeCode; ++c) copies[c].Length = 0;
      reached = std::max(reached, freeCode);
      codeWidth = d.InitialCodeWidth;
      SetWidth(codeWidth, codeLimit, codeMask);
      growAt = codeLimit;
      freeCode = firstFree;
      firstCodeTaken = false;
      unchecked = 0;
    } else {
      // The window moves on before a string could run past it; what the raster still
      // needs stays. Strings it moves past are walked from then on.
      if (out > moveAt) {
        const uint32_t fill = uint32_t(out - output);
        const uint32_t rowAt = uint32_t(RowStart() - output);
        const uint32_t cut = std::min(rowAt, fill - KeptOutput);
        std::memmove(output, output + cut, fill - cut);
        base += cut;
        out -= cut;
        MoveRows(cut);
        for (uint32_t c = firstFree; c <= freeCode && c <= LastTableCode + 1; ++c) {
          StringCopy& s = copies[c];
          if (s.Length == 0) continue;
          if (s.Start < cut) {
            walkLength[c] = uint16_t(s.Length);
            s.Length = 0;
          } else {
            s.Start -= cut;
          }
        }
      }
      uint32_t n;
      if (!firstCodeTaken) {
        // The code after a clear code, or the first code of a stream without one, is a
        // pixel value whatever it is, and makes no table entry.
        oldCode = code;
        firstPixel = uint8_t(pixelMask & code);
        firstCodeTaken = true;
        out[0] = firstPixel;
        n = 1;
      } else {
        // Known strings in the window are copied: a code in the table, or one not in it
        // yet (or beyond it) as the entry set up ahead, when the last string is known. The
        // rest are walked through the table.
        const bool oldKnown = known(oldCode);
        const StringCopy s = copies[std::min<uint32_t>(code, freeCode)];
        uint8_t newFirst;
        if (s.Length != 0) {
          const uint8_t* const src = output + s.Start;
          n = s.Length;
          CopyString(out, src, n);
          newFirst = src[0];
        } else if (code < freeCode && walkLength[code] != 0) {
          // Known, but no longer in the window: its prefixes are all entries made since the
          // clear code, ending on a pixel code, so the walk takes walkLength[code] steps.
          n = walkLength[code];
          uint8_t* p = out + n;
          uint16_t c = code;
          do {
            *--p = suffix[c];
            c = prefix[c];
          } while (c > pixelMask);
          *--p = uint8_t(c);
          newFirst = uint8_t(c);
        } else {
          // Built on a stale entry, a clear or end code or itself: a code not in the table
          // yet stands for the last string and its own first pixel, and a code beyond the
          // next free one, which GIF does not allow, is taken as if it were the next free
          // code. Codes are 0..4095 and a corrupt table can hold a cycle: at most MaxWalk
          // steps, so at most 4096 values on the stack and 4097 written.
          const bool repeat = code >= freeCode;
          uint8_t* stack = d.OutputStack;
          uint16_t stackTop = 0, c = repeat ? oldCode : code;
          for (uint16_t steps = 0; c > pixelMask && steps < MaxWalk; ++steps) {
            stack[stackTop++] = suffix[c];
            c = prefix[c];
          }
          newFirst = uint8_t(pixelMask & c);
          stack[stackTop++] = newFirst;
          for (uint16_t i = 0; i < stackTop; ++i) out[i] = stack[stackTop - 1 - i];
          n = stackTop;
          if (repeat) out[n++] = firstPixel;
        }

        // A full table takes no entry until the next clear code. The entry's copy (or
        // none) was set up ahead with the last string.
        if (freeCode <= LastTableCode) {
          prefix[freeCode] = oldCode;
          suffix[freeCode] = newFirst;
          if (!oldKnown) walkLength[freeCode] = 0;
          ++freeCode;  // at most 4096
        }
        oldCode = code;
        firstPixel = newFirst;
        if (freeCode >= growAt) {
          ++codeWidth;
          SetWidth(codeWidth, codeLimit, codeMask);
          growAt = codeWidth < MaxCodeWidth ? codeLimit : 0xFFFFu;
        }
      }
      setUpNext(code, out, n);
      out += n;
      if (n >= rowRoom)
        rowRoom = PlaceRowsTo(out);
      else
        rowRoom -= n;
      RowEndsAt(out);
    }

  poll:
    // Key test after every code but the end code; the row is in the planes before a key is
    // taken.
    if (KeyWaiting()) {
      PlaceRowSoFar();
      if (ReadKeyCode() == EscapeKey) {
        ending = DecodeEnding::Escape;
        break;
      }
    }
  }
  EndRows();
  d.TableTop = uint16_t(std::max(reached, freeCode));
  d.OutputBase = base;
  d.OutputFill = uint32_t(out - output);
  d.BitOffset = next * 8 - held;
  d.CodeBytes = codeBytes;
  d.CodeWidth = codeWidth;
  d.CodeMask = codeMask;
  d.CodeLimit = codeLimit;
  d.FreeCode = uint16_t(freeCode);
  d.OldCode = oldCode;
  d.FirstPixel = firstPixel;
  d.FirstCodeTaken = firstCodeTaken;
  return ending;
}
