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

// The state the decode loop carries from code to code, in the loop's own variables while
// it runs and handed over in this record to the rarer steps taken apart from it.
struct DecodeRun {
  CodeStore* Store;
  uint32_t CodeBytes;
  // The code bits in a reservoir: the next Held bits of the stream in Bits, the lowest first,
  // every one of them stored data, and the bytes from Next on still to load (Next * 8 - Held
  // is the reading position). The reservoir is filled 8 bytes at a time while Next is at
  // most RefillLimit; beyond it (near the data's end or the block shift, and for the first
  // code of a stream) a code is read through the checks instead.
  uint64_t Bits;
  uint32_t Held, Next, RefillLimit;
  uint8_t CodeWidth;
  uint16_t CodeMask, CodeLimit;
  uint32_t FreeCode;
  uint16_t OldCode;
  uint8_t FirstPixel;
  bool FirstCodeTaken;
  uint8_t* Out;         // where the next string goes in the output
  uint32_t Base;        // the stream position of the output's first value
  uint32_t RowRoom;     // values that complete the current row
  uint32_t Reached;     // the highest next free code since the view began
  DecodeEnding Ending;  // once a step ends the codes
};

// How a step left the codes.
enum class Step { Go, Ended };

// The reservoir from bit pos on: what is left of its byte, so that the next code refills
// (or is read through the checks).
inline void RestartBits(DecodeRun& r, const uint8_t* block, uint32_t pos) {
  r.Held = 8 - (pos & 7);
  r.Next = (pos >> 3) + 1;
  r.Bits = BitsFrom(block, r.CodeBytes, pos) & ((1u << r.Held) - 1);
}

// The furthest Next from which 8 bytes can be loaded: within the data, and while the second
// block waits, such that no code taken from them begins at the shift point (a code taken
// leaves at least 12 bits held, so it begins before byte Next - 1). 0 while the next code
// must be read through the checks.
inline uint32_t RefillLimitOf(const DecodeRun& r) {
  if (!r.FirstCodeTaken || r.CodeBytes < 8) return 0;
  uint32_t limit = r.CodeBytes - 8;
  if (r.Store->SecondBlockInUse) limit = std::min(limit, ShiftPoint - 8);
  return limit;
}

// The next free code passed the code mask: the width steps, or once it is 12 the next free
// code stays at 4096 (entry 4096 is written and never read).
inline void Grow(uint32_t& freeCode, uint8_t& codeWidth, uint16_t& codeMask) {
  if (freeCode > LastTableCode + 1) {
    freeCode = LastTableCode + 1;
  } else if (codeWidth < MaxCodeWidth) {
    ++codeWidth;
    uint16_t limit;
    SetWidth(codeWidth, limit, codeMask);
  }
}

// Whether the string of code c is known: a pixel code, or an entry made since the clear
// code from known strings (in the window or not).
inline bool Known(const DecoderState& d, uint32_t freeCode, uint32_t c) {
  return c < freeCode && (d.Copies[c].Length != 0 || d.WalkLength[c] != 0);
}

// Every code the loop's common step does not take: a code read through the checks (code
// < 0: read here), the clear and end codes, the first code of a stream, a string not in
// the window, and the window's move.
[[gnu::noinline]] Step GeneralStep(DecodeRun& r, int32_t read) {
  DecoderState& d = Decoder;
  CodeStore& store = *r.Store;
  uint8_t* const block = store.FirstBlock;
  uint8_t* const output = DecoderOutput.Bytes;
  const uint16_t pixelMask = uint16_t(d.ClearCode - 1);
  uint16_t code;
  if (read < 0) {
    // A code is taken only when all its bits lie in the data the decoder can reach.
    uint32_t pos = r.Next * 8 - r.Held;
    if (uint64_t(pos) + r.CodeWidth > uint64_t(r.CodeBytes) * 8) {
      d.CodesExhausted = true;
      r.Ending = DecodeEnding::DataRanOut;
      return Step::Ended;
    }
    code = uint16_t(BitsFrom(block, r.CodeBytes, pos) & r.CodeMask);
    // A code takes at most 2 bytes, so the shift comes at byte 63000 or 63001.
    if (store.SecondBlockInUse && (pos >> 3) >= ShiftPoint) {
      r.CodeBytes = BringUpSecondBlock(store, pos >> 3);
      pos &= 7;
    }
    RestartBits(r, block, pos + r.CodeWidth);
  } else {
    code = uint16_t(read);
  }

  if (code == d.EndCode) {
    r.Ending = DecodeEnding::EndCode;
    return Step::Ended;
  }
  if (code == d.ClearCode) {
    // The next code is read as the first of a stream, so a clear or an end code there is
    // taken as what it is, never as a pixel; it is read through the checks, so that it
    // comes here.
    const uint32_t firstFree = d.FirstFreeCode, freeCode = r.FreeCode;
    std::fill(d.Copies + firstFree, d.Copies + freeCode + 1, StringCopy{0, 0});
    r.Reached = std::max(r.Reached, r.FreeCode);
    r.CodeWidth = d.InitialCodeWidth;
    SetWidth(r.CodeWidth, r.CodeLimit, r.CodeMask);
    r.FreeCode = d.FirstFreeCode;
    r.FirstCodeTaken = false;
    RestartBits(r, block, r.Next * 8 - r.Held);
    r.RefillLimit = 0;
    return Step::Go;
  }

  // The window moves on before a string could run past it; what the raster still needs
  // stays. Strings it moves past are walked from then on.
  if (r.Out > output + (OutputBytes - 4097)) {
    const uint32_t fill = uint32_t(r.Out - output);
    const uint32_t rowAt = uint32_t(RowStart() - output);
    const uint32_t cut = std::min(rowAt, fill - KeptOutput);
    std::memmove(output, output + cut, fill - cut);
    r.Base += cut;
    r.Out -= cut;
    MoveRows(cut);
    for (uint32_t c = d.FirstFreeCode; c <= r.FreeCode && c <= LastTableCode + 1; ++c) {
      StringCopy& s = d.Copies[c];
      if (s.Length == 0) continue;
      if (s.Start < cut) {
        d.WalkLength[c] = uint16_t(s.Length);
        s.Length = 0;
      } else {
        s.Start -= cut;
      }
    }
  }
  uint8_t* const out = r.Out;
  uint32_t n;
  if (!r.FirstCodeTaken) {
    // The code after a clear code, or the first code of a stream without one, is a pixel
    // value whatever it is, and makes no table entry.
    r.OldCode = code;
    r.FirstPixel = uint8_t(pixelMask & code);
    r.FirstCodeTaken = true;
    out[0] = r.FirstPixel;
    n = 1;
  } else {
    // Known strings in the window are copied: a code in the table, or one not in it yet (or
    // beyond it) as the entry set up ahead, when the last string is known. The rest are
    // walked through the table.
    const StringCopy s = d.Copies[std::min<uint32_t>(code, r.FreeCode)];
    uint8_t newFirst;
    if (s.Length != 0) {
      const uint8_t* const src = output + s.Start;
      n = s.Length;
      CopyString(out, src, n);
      newFirst = src[0];
    } else if (code < r.FreeCode && d.WalkLength[code] != 0) {
      // Known, but no longer in the window: its prefixes are all entries made since the
      // clear code, ending on a pixel code, so the walk takes WalkLength[code] steps.
      n = d.WalkLength[code];
      uint8_t* p = out + n;
      uint16_t c = code;
      do {
        *--p = d.SuffixTable[c];
        c = d.PrefixTable[c];
      } while (c > pixelMask);
      *--p = uint8_t(c);
      newFirst = uint8_t(c);
    } else {
      // Built on a stale entry, a clear or end code or itself: a code not in the table yet
      // stands for the last string and its own first pixel, and a code beyond the next
      // free one, which GIF does not allow, is taken as if it were the next free code.
      // Codes are 0..4095 and a corrupt table can hold a cycle: at most MaxWalk steps, so
      // at most 4096 values on the stack and 4097 written.
      const bool repeat = code >= r.FreeCode;
      uint8_t* stack = d.OutputStack;
      uint16_t top = 0, c = repeat ? r.OldCode : code;
      for (uint16_t steps = 0; c > pixelMask && steps < MaxWalk; ++steps) {
        stack[top++] = d.SuffixTable[c];
        c = d.PrefixTable[c];
      }
      newFirst = uint8_t(pixelMask & c);
      stack[top++] = newFirst;
      for (uint16_t i = 0; i < top; ++i) out[i] = stack[top - 1 - i];
      n = top;
      if (repeat) out[n++] = r.FirstPixel;
    }

    // A full table takes no entry until the next clear code. The entry's copy (or none)
    // was set up ahead with the last string.
    if (r.FreeCode <= LastTableCode) {
      d.PrefixTable[r.FreeCode] = r.OldCode;
      d.SuffixTable[r.FreeCode] = newFirst;
      ++r.FreeCode;  // at most 4096
    }
    r.OldCode = code;
    r.FirstPixel = newFirst;
    if (r.FreeCode > r.CodeMask) Grow(r.FreeCode, r.CodeWidth, r.CodeMask);
  }
  // The entry FreeCode set up ahead: this string and the first value of the next.
  if (Known(d, r.FreeCode, code)) {
    d.Copies[r.FreeCode] = StringCopy{uint32_t(out - output), n + 1};
  } else {
    d.Copies[r.FreeCode] = StringCopy{0, 0};
    d.WalkLength[r.FreeCode] = 0;
  }
  r.Out = out + n;
  if (n >= r.RowRoom)
    r.RowRoom = PlaceRowsTo(r.Out);
  else
    r.RowRoom -= n;
  r.RefillLimit = RefillLimitOf(r);
  return Step::Go;
}

// A key is waiting after a code: the row goes into the planes, then the key is taken.
[[gnu::noinline]] bool EscapeTaken() {
  PlaceRowSoFar();
  return ReadKeyCode() == EscapeKey;
}

}  // namespace

DecodeEnding DecodeImage(CodeStore& store) {
  DecoderState& d = Decoder;
  uint8_t* const output = DecoderOutput.Bytes;
  uint8_t* const block = store.FirstBlock;
  StringCopy* const copies = d.Copies;
  uint16_t* const prefix = d.PrefixTable;
  uint8_t* const suffix = d.SuffixTable;
  // Codes below the clear code stand for themselves: ClearCode - 1 is the pixel mask, so a
  // colour table larger than the code size does not turn pixel codes into table codes.
  const uint16_t pixelMask = uint16_t(d.ClearCode - 1);

  DecodeRun r{};
  r.Store = &store;
  r.CodeBytes = std::min<uint32_t>(store.StoredBytes, BufferSize);
  r.CodeWidth = d.CodeWidth;
  r.CodeMask = d.CodeMask;
  r.CodeLimit = d.CodeLimit;
  r.FreeCode = d.FreeCode;
  r.OldCode = d.OldCode;
  r.FirstPixel = d.FirstPixel;
  // A stream need not begin with a clear code: its first code is then a pixel value, read
  // through the checks.
  r.FirstCodeTaken = false;
  RestartBits(r, block, d.BitOffset);
  r.RefillLimit = 0;
  r.Out = output;
  r.Reached = d.FirstFreeCode;
  d.CodesExhausted = false;

  // Pixel codes are strings of one value, copied from the values themselves; the clear and
  // end codes are no strings, and no entry is made yet. Entries up to the highest next free
  // code of a view are set up; while this one runs, any may be.
  for (uint32_t v = 0; v < PixelValueBytes; ++v) output[PixelValuesAt + v] = uint8_t(v);
  for (uint16_t c = 0; c <= pixelMask; ++c) copies[c] = StringCopy{PixelValuesAt + c, 1};
  const uint32_t top = std::min<uint32_t>(d.TableTop, LastTableCode + 1);
  for (uint32_t c = d.ClearCode; c <= top; ++c) copies[c] = StringCopy{0, 0};
  d.WalkLength[d.ClearCode] = 0;
  d.WalkLength[d.EndCode] = 0;
  d.TableTop = LastTableCode + 1;

  r.RowRoom = StartRows(output);
  uint64_t bits = r.Bits;
  uint32_t held = r.Held, next = r.Next, refillLimit = r.RefillLimit;
  uint8_t codeWidth = r.CodeWidth;
  uint16_t codeMask = r.CodeMask, oldCode = r.OldCode;
  uint32_t freeCode = r.FreeCode, rowRoom = r.RowRoom;
  uint32_t fill = 0;  // the output's values, and where the next string goes
  uint8_t firstPixel = r.FirstPixel;
  // The loop's variables handed over to a step apart, and taken back.
  const auto handOver = [&] {
    r.Bits = bits;
    r.Held = held;
    r.Next = next;
    r.RefillLimit = refillLimit;
    r.CodeWidth = codeWidth;
    SetWidth(codeWidth, r.CodeLimit, r.CodeMask);
    r.OldCode = oldCode;
    r.FreeCode = freeCode;
    r.RowRoom = rowRoom;
    r.Out = output + fill;
    r.FirstPixel = firstPixel;
  };
  const auto takeBack = [&] {
    bits = r.Bits;
    held = r.Held;
    next = r.Next;
    refillLimit = r.RefillLimit;
    codeWidth = r.CodeWidth;
    codeMask = r.CodeMask;
    oldCode = r.OldCode;
    freeCode = r.FreeCode;
    rowRoom = r.RowRoom;
    fill = uint32_t(r.Out - output);
    firstPixel = r.FirstPixel;
  };

  // Every code advances the reading position by at least 3 bits through at most 127000 stored
  // bytes, so the codes run out after at most 338667 passes if no end code or Escape comes first.
  for (;;) {
    if (held < 12) {
      if (next > refillLimit) [[unlikely]] {
        handOver();
        const Step step = GeneralStep(r, -1);
        takeBack();
        if (step == Step::Ended) break;
        goto poll;
      }
      uint64_t eight;
      std::memcpy(&eight, block + next, 8);
      bits |= eight << held;
      next += (63 - held) >> 3;
      held |= 56;
    }
    {
      const uint16_t code = uint16_t(bits & codeMask);
      bits >>= codeWidth;
      held -= codeWidth;

      // The common step: a string the window holds, copied; the entry it completes made
      // (a full table writes entry 4096, which no code reaches); the next one set up.
      const StringCopy s = copies[code];
      if (s.Length == 0 || fill > OutputBytes - 4097) [[unlikely]] {
        handOver();
        const Step step = GeneralStep(r, code);
        takeBack();
        if (step == Step::Ended) break;
        goto poll;
      }
      const uint8_t* const src = output + s.Start;
      const uint32_t n = s.Length;
      CopyString(output + fill, src, n);
      const uint8_t newFirst = src[0];
      prefix[freeCode] = oldCode;
      suffix[freeCode] = newFirst;
      ++freeCode;
      if (freeCode > codeMask) [[unlikely]]
        Grow(freeCode, codeWidth, codeMask);
      copies[freeCode] = StringCopy{fill, n + 1};
      oldCode = code;
      firstPixel = newFirst;
      fill += n;
      if (n >= rowRoom) [[unlikely]]
        rowRoom = PlaceRowsTo(output + fill);
      else
        rowRoom -= n;
    }

  poll:
    // Key test after every code but the end code; the row is in the planes before a key is
    // taken, and before a front-end polling may look at the display.
    RowEndsAt(output + fill);
    if (KeyWaiting()) [[unlikely]] {
      if (EscapeTaken()) {
        r.Ending = DecodeEnding::Escape;
        break;
      }
    }
  }
  handOver();
  EndRows();
  d.TableTop = uint16_t(std::max(r.Reached, r.FreeCode));
  d.OutputBase = r.Base;
  d.OutputFill = uint32_t(r.Out - output);
  d.BitOffset = r.Next * 8 - r.Held;
  d.CodeBytes = r.CodeBytes;
  d.CodeWidth = r.CodeWidth;
  d.CodeMask = r.CodeMask;
  d.CodeLimit = r.CodeLimit;
  d.FreeCode = uint16_t(r.FreeCode);
  d.OldCode = r.OldCode;
  d.FirstPixel = r.FirstPixel;
  d.FirstCodeTaken = r.FirstCodeTaken;
  return r.Ending;
}
