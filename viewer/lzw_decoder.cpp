// The LZW decoder: variable-width codes from the code store, the string table, and the
// two endings of a view (the end code, Escape).
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "viewer/viewer.h"

namespace {

constexpr uint16_t LimitTable[10] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};    // width 2..11
constexpr uint16_t MaskTable[10] = {7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};  // width 3..12
constexpr uint8_t MaxCodeWidth = 12;
constexpr uint16_t LastTableCode = 4095;
constexpr uint32_t ShiftPoint = 63000;    // reading position from which SecondBlock moves up
constexpr uint32_t ShiftedBytes = 63000;  // bytes of SecondBlock that the shift brings up
constexpr uint8_t EscapeKey = 27;
// A string walk takes at most this many suffixes: one per table entry.
constexpr uint16_t MaxWalk = 4095;

// A byte of the stored data, 0 beyond it, so a gather at the end never reads stale bytes.
uint8_t StoredByte(uint32_t index) {
  return index < Viewer.CodeBytes ? Viewer.FirstBlock[index] : 0;
}

void Push(uint8_t pixel) {
  // The walk bound keeps StackTop at most 4097, the stack's size; this guards it anyway.
  if (Viewer.StackTop < sizeof Viewer.OutputStack) Viewer.OutputStack[Viewer.StackTop++] = pixel;
}

void CloseAndRelease() {
  if (Viewer.GifFileOpen) {
    CloseRecordFile(Viewer.GifFile);
    Viewer.GifFileOpen = false;
    const uint16_t code = TakeIoCode();
    if (code != 0) RunError(code);
  }
  ReleaseBlock(Viewer.FirstBlock);
  ReleaseBlock(Viewer.SecondBlock);
  Viewer.SecondBlockInUse = false;
}

void EndCodeEnding() {
  WriteLn(char(7));
  ReadKeyCode();
  CloseAndRelease();
}

// The code after a clear code, or the first code of a stream without one, is a pixel
// value whatever it is, and makes no table entry.
void TakeFirstCode() {
  const uint8_t pixelMask = uint8_t(Viewer.ClearCode - 1);
  Viewer.CurrentCode = Viewer.InputCode;
  Viewer.OldCode = Viewer.InputCode;
  Viewer.FirstPixel = uint8_t(pixelMask & Viewer.InputCode);
  Viewer.FirstCodeTaken = true;
  PlotIndex(Viewer.FirstPixel);
}

void TakeTableCode() {
  // Codes below the clear code stand for themselves (ClearCode - 1 is the pixel mask, so a
  // colour table larger than the code size does not turn pixel codes into table codes).
  const uint16_t pixelMask = uint16_t(Viewer.ClearCode - 1);
  Viewer.CurrentCode = Viewer.InputCode;
  Viewer.SavedCode = Viewer.InputCode;
  if (Viewer.InputCode >= Viewer.FreeCode) {
    Viewer.CurrentCode = Viewer.OldCode;
    Push(Viewer.FirstPixel);
  }
  // CurrentCode is 0..4095 (12-bit codes, table entries hold earlier codes), and a corrupt
  // table can hold a cycle: at most MaxWalk steps.
  for (uint16_t steps = 0; Viewer.CurrentCode > pixelMask && steps < MaxWalk; ++steps) {
    Push(Viewer.SuffixTable[Viewer.CurrentCode]);
    Viewer.CurrentCode = Viewer.PrefixTable[Viewer.CurrentCode];
  }
  Viewer.FirstPixel = uint8_t(pixelMask & Viewer.CurrentCode);
  Push(Viewer.FirstPixel);
  for (uint16_t i = Viewer.StackTop; i > 0; --i) PlotIndex(Viewer.OutputStack[i - 1]);
  Viewer.StackTop = 0;

  // A full table takes no entry until the next clear code.
  if (Viewer.FreeCode <= LastTableCode) {
    Viewer.PrefixTable[Viewer.FreeCode] = Viewer.OldCode;
    Viewer.SuffixTable[Viewer.FreeCode] = Viewer.FirstPixel;
    ++Viewer.FreeCode;  // at most 4096
  }
  Viewer.OldCode = Viewer.SavedCode;
  if (Viewer.FreeCode >= Viewer.CodeLimit && Viewer.CodeWidth < MaxCodeWidth) {
    ++Viewer.CodeWidth;
    Viewer.CodeLimit = uint16_t(Viewer.CodeLimit * 2);  // 2048 * 2 = 4096 at most
    Viewer.CodeMask = MaskTable[Viewer.CodeWidth - 3];
  }
}

}  // namespace

void NextCode() {
  Viewer.ByteIndex = Viewer.BitOffset / 8;
  // A code is taken only when all its bits lie in the data the decoder can reach.
  if (uint64_t(Viewer.BitOffset) + Viewer.CodeWidth > uint64_t(Viewer.CodeBytes) * 8) {
    Viewer.CodesExhausted = true;
    Viewer.InputCode = Viewer.EndCode;
    return;
  }
  uint32_t v = uint32_t(StoredByte(Viewer.ByteIndex)) | uint32_t(StoredByte(Viewer.ByteIndex + 1))
                                                            << 8;
  if (Viewer.CodeWidth >= 8) v |= uint32_t(StoredByte(Viewer.ByteIndex + 2)) << 16;
  Viewer.InputCode = uint16_t((v >> (Viewer.BitOffset % 8)) & Viewer.CodeMask);

  // ByteIndex grows by at most 2 a code, so it is 63000 or 63001 here the first time, and at
  // most 1000 unread bytes of FirstBlock move down.
  if (Viewer.SecondBlockInUse && Viewer.ByteIndex >= ShiftPoint) {
    const uint32_t unread = BufferSize - Viewer.ByteIndex;  // 999..1000
    std::memmove(Viewer.FirstBlock, Viewer.FirstBlock + Viewer.ByteIndex, unread);
    std::memcpy(Viewer.FirstBlock + unread, Viewer.SecondBlock, ShiftedBytes);
    const uint32_t secondStored = Viewer.StoredBytes - BufferSize;  // 0..64000
    Viewer.CodeBytes = unread + std::min(secondStored, ShiftedBytes);
    Viewer.BitOffset %= 8;
    ReleaseBlock(Viewer.SecondBlock);
    Viewer.SecondBlockInUse = false;
  }
  Viewer.BitOffset += Viewer.CodeWidth;
}

void ResetCodeWidth() {
  Viewer.CodeWidth = Viewer.InitialCodeWidth;
  Viewer.CodeLimit = LimitTable[Viewer.CodeWidth - 2];
  Viewer.FreeCode = Viewer.FirstFreeCode;
  Viewer.CodeMask = MaskTable[Viewer.CodeWidth - 3];
}

void DecodeImage() {
  Viewer.CodeBytes = std::min<uint32_t>(Viewer.StoredBytes, BufferSize);
  Viewer.CodesExhausted = false;
  // A stream need not begin with a clear code: its first code is then a pixel value.
  Viewer.FirstCodeTaken = false;
  // Every code advances BitOffset by at least 3 bits through at most 127000 stored bytes,
  // so the codes run out after at most 338667 passes if no end code or Escape comes first.
  for (;;) {
    NextCode();
    if (Viewer.CodesExhausted) break;
    if (Viewer.InputCode != Viewer.EndCode) {
      if (Viewer.InputCode == Viewer.ClearCode) {
        ResetCodeWidth();
        NextCode();
        if (Viewer.CodesExhausted) break;
        TakeFirstCode();
      } else if (!Viewer.FirstCodeTaken) {
        TakeFirstCode();
      } else {
        TakeTableCode();
      }
      if (KeyWaiting() && ReadKeyCode() == EscapeKey) {
        CloseAndRelease();
        return;
      }
    }
    if (Viewer.InputCode == Viewer.EndCode) break;
  }
  EndCodeEnding();
}
