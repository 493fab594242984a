// Reading a GIF87a file: the memory blocks, the byte source over the file's records, the
// header, the colour tables, the image descriptor and the gathering of the image data
// into the code store.
#include "viewer/gif_reader.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/textio.h"

ReaderState Reader;

namespace {

constexpr uint16_t RecordSize = 64000;
// What may stand in front of the image: the colour table and extensions of a GIF87a file
// are a few KiB at most, so 64 records (4,096,000 bytes) of them is already hostile, and a
// file that keeps growing while it is read would otherwise be read for as long as it grows.
// Past this the file is refused like any other that is not a picture.
constexpr uint32_t MaxRecordsBeforeImage = 64;
constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t ImageSeparator = 0x2C;

void TakeRecord() {
  uint32_t bytesRead = 0;
  ReadRecords(Reader.GifFile, Reader.InputBuffer, 1, &bytesRead);
  TakeIoCode();                   // a short read at the end of the file is no error
  Reader.InputValid = bytesRead;  // 0..64000
  Reader.InputPosition = 0;
  ++Reader.RecordsTaken;
}

bool TooMuchBeforeImage() { return Reader.RecordsTaken > MaxRecordsBeforeImage; }

// Reads 2^bits triples into ColorMap. An entry is stored only when its triple lies
// wholly in the file. bits 1..8, so at most 256 entries.
void ReadColorTable(uint8_t bits) {
  const uint16_t entries = uint16_t(1u << bits);
  for (uint16_t i = 0; i < entries; ++i) {
    const uint8_t red = NextByte();
    const uint8_t green = NextByte();
    const uint8_t blue = NextByte();
    if (Reader.InputExhausted) return;
    Reader.ColorMap[i] = MapColor(red, green, blue);
  }
}

// Skips one extension after its introducer: the label, then sub-blocks up to the zero
// count. Each pass takes at least one byte of the file, so the end of the file ends it.
void SkipExtension() {
  NextByte();  // label: every kind is skipped alike
  for (uint8_t count = NextByte(); count != 0 && !Reader.InputExhausted && !TooMuchBeforeImage();
       count = NextByte())
    for (uint16_t i = 0; i < count; ++i) NextByte();  // count 1..255
}

}  // namespace

void ReaderReset() {
  Reader = ReaderState{};
  Reader.GifFile.Handle = -1;
}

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
  // The first blocks are reserved before the screen is cleared, with the cursor behind the
  // highlighted name: the message starts a line of its own.
  if (CursorColumn() != 1) WriteLn();
  WriteLn("Insufficient memory available!");
  EndProgram(0);
}

uint8_t NextByte() {
  // What stands in front of the image may outgrow one record, so the header refills too.
  if (Reader.InputPosition == BufferSize) TakeRecord();
  if (Reader.InputPosition >= Reader.InputValid) {
    Reader.InputExhausted = true;  // past the end of the file: no data, no advance
    return 0;
  }
  return Reader.InputBuffer[Reader.InputPosition++];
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

void UnblockImageData() {
  CodeStore& store = Reader.Store;
  store.StoreIndex = 0;
  store.StoredBytes = 0;
  // One pass per sub-block, its bytes taken in runs as far as the record, the sub-block and
  // the store's block allow; a file ending early or a full store ends it, and the file is
  // finite, so the loop is bounded by its length.
  for (;;) {
    const uint8_t count = NextByte();  // 0..255
    if (count == 0 || Reader.InputExhausted) return;
    uint32_t left = count;
    while (left > 0) {
      if (Reader.InputPosition == BufferSize) TakeRecord();
      if (Reader.InputPosition >= Reader.InputValid) {
        Reader.InputExhausted = true;  // a partial last sub-block is kept as far as it goes
        return;
      }
      uint8_t* block = store.SecondBlockInUse ? store.SecondBlock : store.FirstBlock;
      const uint32_t run = std::min<uint32_t>({left, Reader.InputValid - Reader.InputPosition,
                                               uint32_t(BufferSize - store.StoreIndex)});
      std::memcpy(block + store.StoreIndex, Reader.InputBuffer + Reader.InputPosition, run);
      Reader.InputPosition = uint16_t(Reader.InputPosition + run);
      store.StoreIndex = uint16_t(store.StoreIndex + run);
      store.StoredBytes += run;  // 0..128000
      left -= run;
      if (store.StoreIndex == BufferSize) {
        // The decoder reaches no further than the two blocks: the rest is not stored.
        if (store.SecondBlockInUse) return;
        store.SecondBlockInUse = true;
        store.StoreIndex = 0;
        ReserveBlock(store.SecondBlock);
      }
    }
  }
}

bool OpenPicture(const std::string& name) {
  // Nothing of a file is valid before its first record is read.
  Reader.InputValid = 0;
  Reader.InputExhausted = false;
  Reader.HeaderLineOpen = false;
  Reader.RecordsTaken = 0;
  OpenRecordFile(Reader.GifFile, name, RecordSize);
  if (TakeIoCode() != 0) return false;
  Reader.GifFileOpen = true;
  WriteLn("Reading . . . ");
  TakeRecord();
  return true;
}

bool ReadSignature() {
  Reader.Signature.clear();
  for (int i = 0; i < 6; ++i) Reader.Signature += char(NextByte());
  // GIF89a files are taken only on a machine set up for them: their extensions are
  // skipped like any in front of the image, and the first image is shown.
  return !Reader.InputExhausted &&
         (Reader.Signature == "GIF87a" || (Machine.Gif89aAccepted && Reader.Signature == "GIF89a"));
}

bool ReadScreenDescriptor() {
  // Only the packed byte's table fields are used.
  NextWord();  // screen width
  NextWord();  // screen height
  const uint8_t packed = NextByte();
  if (Reader.InputExhausted) return false;
  Reader.GlobalTablePresent = (packed & 0x80) != 0;
  Reader.BitsPerPixel = uint8_t((packed & 7) + 1);  // 1..8
  Reader.ColorCount = uint16_t(1u << Reader.BitsPerPixel);
  Write("Colors: ", Reader.ColorCount);
  Reader.HeaderLineOpen = true;
  NextByte();  // background colour index
  NextByte();  // aspect
  if (Reader.InputExhausted) return false;
  // Without a global table the colour map keeps the last picture's entries, and "Width: "
  // follows on the same line.
  if (!Reader.GlobalTablePresent) return true;
  ReadColorTable(Reader.BitsPerPixel);
  if (Reader.InputExhausted) return false;
  EndHeaderLine();
  return true;
}

bool SkipToImage() {
  // Extensions are skipped; anything else is no image. Each pass takes at least one byte,
  // so the end of the file bounds the loop.
  for (;;) {
    const uint8_t separator = NextByte();
    if (Reader.InputExhausted) return false;
    if (separator == ImageSeparator) return true;
    if (separator != ExtensionIntroducer) return false;
    SkipExtension();
    if (TooMuchBeforeImage()) return false;
  }
}

bool ReadImageDescriptor() {
  NextWord();                      // left
  NextWord();                      // top
  Reader.ImageWidth = NextWord();  // 0..65535
  if (Reader.InputExhausted) return false;
  WriteLn("Width: ", Reader.ImageWidth);
  Reader.HeaderLineOpen = false;
  Reader.ImageHeight = NextWord();  // 0..65535
  if (Reader.InputExhausted) return false;
  WriteLn("Height: ", Reader.ImageHeight);
  const uint8_t packed = NextByte();
  if (Reader.InputExhausted) return false;
  Reader.ImageInterlaced = (packed & 0x40) != 0;
  // A local table replaces the entries it covers, as a global one does; they stay until
  // a later table overwrites them.
  if ((packed & 0x80) != 0) ReadColorTable(uint8_t((packed & 7) + 1));
  return !Reader.InputExhausted;
}

void EndHeaderLine() {
  if (Reader.HeaderLineOpen) WriteLn();
  Reader.HeaderLineOpen = false;
}

void RestartInput() { Reader.InputPosition = 0; }

void EmptyCodeStore() {
  Reader.Store.SecondBlockInUse = false;
  Reader.Store.StoredBytes = 0;
}

void ReserveViewBlocks() {
  ReserveBlock(Reader.Store.FirstBlock);
  ReserveBlock(Reader.InputBuffer);
}

void ReleaseInputBuffer() { ReleaseBlock(Reader.InputBuffer); }

void GiveBackView() {
  CloseGifFile();
  ReleaseBlock(Reader.Store.FirstBlock);
  ReleaseBlock(Reader.InputBuffer);
  ReleaseBlock(Reader.Store.SecondBlock);
  Reader.Store.SecondBlockInUse = false;
}

uint32_t BringUpSecondBlock(CodeStore& store, uint32_t byteIndex) {
  constexpr uint32_t ShiftedBytes = 63000;
  const uint32_t unread = BufferSize - byteIndex;  // at most 1000: codes take 2 bytes at most
  std::memmove(store.FirstBlock, store.FirstBlock + byteIndex, unread);
  std::memcpy(store.FirstBlock + unread, store.SecondBlock, ShiftedBytes);
  const uint32_t secondStored = store.StoredBytes - BufferSize;  // 0..64000
  ReleaseBlock(store.SecondBlock);
  store.SecondBlockInUse = false;
  return unread + std::min(secondStored, ShiftedBytes);
}

void CloseGifFile() {
  if (!Reader.GifFileOpen) return;
  CloseRecordFile(Reader.GifFile);
  Reader.GifFileOpen = false;
  const uint16_t code = TakeIoCode();
  if (code != 0) RunError(code);
}
