// Reading a GIF87a file: the memory blocks, the byte source over the file's records, the
// header, the colour tables, the image descriptor, the size questions and the gathering of
// the image data into the code store. Decoding follows in lzw_decoder.cpp.
#include <cstring>

#include "console/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "viewer/viewer.h"

namespace {

constexpr uint16_t RecordSize = 64000;
constexpr uint16_t ClearCodeTable[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};  // MinimumCodeSize 0..8
constexpr uint16_t LimitTable[10] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};  // width 2..11
constexpr uint8_t YesAnswers[3] = {13, 'Y', 'y'};
constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t ImageSeparator = 0x2C;
constexpr uint16_t TallestNormal = 225;
constexpr uint16_t WidestNormal = 640;
constexpr uint16_t WidestDoubled = 320;

bool IsYes(uint8_t key) {
  for (uint8_t yes : YesAnswers)
    if (key == yes) return true;
  return false;
}

void TakeRecord() {
  uint32_t bytesRead = 0;
  ReadRecords(Viewer.GifFile, Viewer.InputBuffer, 1, &bytesRead);
  TakeIoCode();                   // a short read at the end of the file is no error
  Viewer.InputValid = bytesRead;  // 0..64000
  Viewer.InputPosition = 0;
}

// Ends a text line left open by the reading phase, so that a message starts a line.
void EndOpenLine() {
  if (Viewer.HeaderLineOpen) WriteLn();
  Viewer.HeaderLineOpen = false;
}

void CloseGifFile() {
  if (!Viewer.GifFileOpen) return;
  CloseRecordFile(Viewer.GifFile);
  Viewer.GifFileOpen = false;
  const uint16_t code = TakeIoCode();
  if (code != 0) RunError(code);
}

// The file is not one this viewer can show: message, one key, everything given back.
void RefuseFile() {
  EndOpenLine();
  WriteLn("Not a GIF file, or header read error. Press any key ");
  ReadKeyCode();
  CloseGifFile();
  ReleaseBlock(Viewer.FirstBlock);
  ReleaseBlock(Viewer.InputBuffer);
  ReleaseBlock(Viewer.SecondBlock);
}

// Reads 2^bits triples into ColorMap. An entry is stored only when its triple lies
// wholly in the file. bits 1..8, so at most 256 entries.
void ReadColorTable(uint8_t bits) {
  const uint16_t entries = uint16_t(1u << bits);
  for (uint16_t i = 0; i < entries; ++i) {
    const uint8_t red = NextByte();
    const uint8_t green = NextByte();
    const uint8_t blue = NextByte();
    if (Viewer.InputExhausted) return;
    Viewer.ColorMap[i] = MapColor(red, green, blue);
  }
}

// Skips one extension after its introducer: the label, then sub-blocks up to the zero
// count. Each pass takes at least one byte of the file, so the end of the file ends it.
void SkipExtension() {
  NextByte();  // label: every kind is skipped alike
  for (uint8_t count = NextByte(); count != 0 && !Viewer.InputExhausted; count = NextByte())
    for (uint16_t i = 0; i < count; ++i) NextByte();  // count 1..255
}

// The reading half of a view, up to the gathered image data. False when the file was
// refused or could not be opened (already reported and given back).
bool ReadPicture() {
  Viewer.HeaderLineOpen = false;
  ReserveBlock(Viewer.FirstBlock);
  ReserveBlock(Viewer.InputBuffer);
  ClearScreen();

  const FileName& name = Viewer.FileNameTable[Viewer.SelectedIndex];
  OpenRecordFile(Viewer.GifFile, name.str(), RecordSize);
  if (TakeIoCode() != 0) {
    WriteLn("Error opening file ", name.str(), ". Press any key ");
    ReadKeyCode();
    ReleaseBlock(Viewer.FirstBlock);
    ReleaseBlock(Viewer.InputBuffer);
    return false;
  }
  Viewer.GifFileOpen = true;
  WriteLn("Reading . . . ");
  TakeRecord();

  Viewer.Signature.clear();
  for (int i = 0; i < 6; ++i) Viewer.Signature += char(NextByte());
  if (Viewer.InputExhausted || Viewer.Signature != "GIF87a") {
    RefuseFile();
    return false;
  }

  // Logical screen descriptor: only the packed byte's table fields are used.
  NextWord();  // screen width
  NextWord();  // screen height
  const uint8_t screenPacked = NextByte();
  if (Viewer.InputExhausted) {
    RefuseFile();
    return false;
  }
  Viewer.GlobalTablePresent = (screenPacked & 0x80) != 0;
  Viewer.BitsPerPixel = uint8_t((screenPacked & 7) + 1);  // 1..8
  Viewer.ColorCount = uint16_t(1u << Viewer.BitsPerPixel);
  Write("Colors: ", Viewer.ColorCount);
  Viewer.HeaderLineOpen = true;
  Viewer.PixelMask = uint8_t(Viewer.ColorCount - 1);
  NextByte();  // background colour index
  NextByte();  // aspect
  if (Viewer.InputExhausted) {
    RefuseFile();
    return false;
  }

  Viewer.TableSize = Viewer.ColorCount;
  if (Viewer.GlobalTablePresent) {
    ReadColorTable(Viewer.BitsPerPixel);
    if (Viewer.InputExhausted) {
      RefuseFile();
      return false;
    }
    WriteLn();
    Viewer.HeaderLineOpen = false;
  }

  // Blocks in front of the image: extensions are skipped; anything else is no image.
  // Each pass takes at least one byte, so the end of the file bounds the loop.
  for (;;) {
    const uint8_t separator = NextByte();
    if (Viewer.InputExhausted) {
      RefuseFile();
      return false;
    }
    if (separator == ImageSeparator) break;
    if (separator != ExtensionIntroducer) {
      RefuseFile();
      return false;
    }
    SkipExtension();
  }

  // Image descriptor.
  NextWord();                      // left
  NextWord();                      // top
  Viewer.ImageWidth = NextWord();  // 0..65535
  if (Viewer.InputExhausted) {
    RefuseFile();
    return false;
  }
  WriteLn("Width: ", Viewer.ImageWidth);
  Viewer.HeaderLineOpen = false;
  Viewer.ImageHeight = NextWord();  // 0..65535
  if (Viewer.InputExhausted) {
    RefuseFile();
    return false;
  }
  WriteLn("Height: ", Viewer.ImageHeight);
  const uint8_t imagePacked = NextByte();
  if (Viewer.InputExhausted) {
    RefuseFile();
    return false;
  }
  Viewer.ImageInterlaced = (imagePacked & 0x40) != 0;
  // A local table replaces the entries it covers, as a global one does; they stay until
  // a later table overwrites them.
  if ((imagePacked & 0x80) != 0) {
    ReadColorTable(uint8_t((imagePacked & 7) + 1));
    if (Viewer.InputExhausted) {
      RefuseFile();
      return false;
    }
  }

  // Size questions, one key each.
  uint8_t answer = ' ';
  if (Viewer.ImageHeight > TallestNormal && InterlaceCapable()) {
    Write("Height of image is greater than 225 pixels.  Use interlace", " mode? [Y]  ");
    answer = ReadKeyCode();
    EchoAnswer(answer);
    Viewer.UseInterlace = IsYes(answer);
  }
  if (Viewer.ImageHeight > TallestNormal && !IsYes(answer)) {
    Write("Height of image is greater than 225 pixels.  ", "Smash image? [Y]  ");
    answer = ReadKeyCode();
    EchoAnswer(answer);
    Viewer.HalveHeight = IsYes(answer);
  }
  if (Viewer.ImageWidth > WidestNormal) {
    Write("Width of image is greater than 640 pixels.  ", "Squeeze image? [Y]  ");
    answer = ReadKeyCode();
    EchoAnswer(answer);
    Viewer.HalveWidth = IsYes(answer);
  } else if (Viewer.ImageWidth <= WidestDoubled) {
    Viewer.DoubleWidth = true;
  }

  // LZW parameters. Code sizes outside 2..8 lie beyond the tables and beyond what GIF87a
  // allows: such a file is refused.
  Viewer.MinimumCodeSize = NextByte();
  if (Viewer.InputExhausted || Viewer.MinimumCodeSize < 2 || Viewer.MinimumCodeSize > 8) {
    RefuseFile();
    return false;
  }
  Viewer.ClearCode = ClearCodeTable[Viewer.MinimumCodeSize];
  Viewer.EndCode = uint16_t(Viewer.ClearCode + 1);
  Viewer.FirstFreeCode = uint16_t(Viewer.ClearCode + 2);
  Viewer.FreeCode = Viewer.FirstFreeCode;
  Viewer.CodeWidth = uint8_t(Viewer.MinimumCodeSize + 1);  // 3..9
  Viewer.InitialCodeWidth = Viewer.CodeWidth;
  Viewer.CodeLimit = LimitTable[Viewer.CodeWidth - 2];
  Viewer.CodeMask = uint16_t((1u << Viewer.CodeWidth) - 1);

  WriteLn("Unblocking");
  UnblockImageData();
  ReleaseBlock(Viewer.InputBuffer);
  return true;
}

}  // namespace

void ReleaseBlock(uint8_t*& block) {
  if (block == nullptr) return;
  FreeBlock(block, BufferSize);
  block = nullptr;
}

void ReserveBlock(uint8_t*& block) {
  if (int32_t(LargestFreeBlock()) >= int32_t(BufferSize)) {
    block = static_cast<uint8_t*>(AllocBlock(BufferSize));
    if (block != nullptr) return;
  }
  SelectTextColor(15);
  WriteLn("Insufficient memory available!");
  EndProgram(0);
}

uint8_t NextByte() {
  // What stands in front of the image may outgrow one record, so the header refills too.
  if (Viewer.InputPosition == BufferSize) TakeRecord();
  if (Viewer.InputPosition >= Viewer.InputValid) {
    Viewer.InputExhausted = true;  // past the end of the file: no data, no advance
    return 0;
  }
  return Viewer.InputBuffer[Viewer.InputPosition++];
}

uint16_t NextWord() {
  const uint8_t low = NextByte();
  const uint8_t high = NextByte();
  return uint16_t(low | (high << 8));
}

uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t colour = 0;
  if (green > 127) colour |= 4;
  if (red > 127) colour |= 2;
  if (blue > 127) colour |= 1;
  return colour;
}

void EchoAnswer(uint8_t key) {
  if (key >= 32 && key <= 126)
    WriteLn(char(key));
  else
    WriteLn();
}

void UnblockImageData() {
  Viewer.StoreIndex = 0;
  Viewer.StoredBytes = 0;
  // One pass per sub-block; a file ending early or a full store ends it, and the file is
  // finite, so the loop is bounded by its length.
  for (;;) {
    const uint8_t count = NextByte();  // 0..255
    if (count == 0 || Viewer.InputExhausted) return;
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t data = NextByte();
      if (Viewer.InputExhausted) return;  // a partial last sub-block is kept as far as it goes
      uint8_t* block = Viewer.SecondBlockInUse ? Viewer.SecondBlock : Viewer.FirstBlock;
      block[Viewer.StoreIndex] = data;
      ++Viewer.StoreIndex;
      ++Viewer.StoredBytes;  // 0..128000
      if (Viewer.StoreIndex == BufferSize) {
        // The decoder reaches no further than the two blocks: the rest is not stored.
        if (Viewer.SecondBlockInUse) return;
        Viewer.SecondBlockInUse = true;
        Viewer.StoreIndex = 0;
        ReserveBlock(Viewer.SecondBlock);
      }
    }
  }
}

void ResetDecodeState() {
  Viewer.RasterX = 0;
  Viewer.RasterY = 0;
  Viewer.InterlacePass = 0;
  Viewer.BitOffset = 0;
  Viewer.InputPosition = 0;
}

void ViewFile() {
  ResetDecodeState();
  Viewer.SecondBlockInUse = false;
  Viewer.HalveHeight = false;
  Viewer.HalveWidth = false;
  Viewer.UseInterlace = false;
  Viewer.DoubleWidth = false;
  Viewer.SkipPixel = false;
  Viewer.EvenFieldSelected = true;
  // Nothing of a file is valid before its first record is read.
  Viewer.InputValid = 0;
  Viewer.InputExhausted = false;
  Viewer.StoredBytes = 0;
  if (!ReadPicture()) return;
  StartDrawing();
  DecodeImage();
}
