// The GIF reader: the memory blocks of a view, the byte source over the file's records,
// the header and colour tables, the image descriptor and the gathering of the image data
// into the code store. ViewFile (view_file.cpp) runs its steps in order.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

inline constexpr uint16_t BufferSize = 64000;

// The image data without their sub-block framing, in up to two blocks of BufferSize.
struct CodeStore {
  uint8_t* FirstBlock;
  uint8_t* SecondBlock;
  bool SecondBlockInUse;  // FirstBlock is full
  uint16_t StoreIndex;    // next free byte of the block being filled
  uint32_t StoredBytes;   // image data bytes stored, 0..128000
};

struct ReaderState {
  uint8_t* InputBuffer;
  uint16_t InputPosition;
  uint32_t InputValid;    // bytes of InputBuffer that hold file data
  bool InputExhausted;    // a byte was asked for beyond the end of the file
  uint32_t RecordsTaken;  // records read from the file so far
  RecordFile GifFile;
  bool GifFileOpen;
  CodeStore Store;
  bool HeaderLineOpen;  // the reading phase's current text line has not been ended
  std::string Signature;
  bool GlobalTablePresent;
  uint8_t BitsPerPixel;
  uint16_t ColorCount;
  uint8_t ColorMap[256];
  uint16_t ImageWidth, ImageHeight;
  bool ImageInterlaced;
};

extern ReaderState Reader;

// The state before the program starts; the colour map maps every value to black.
void ReaderReset();

void ReserveBlock(uint8_t*& block);  // or "Insufficient memory available!" and the end
void ReleaseBlock(uint8_t*& block);  // FreeBlock if held, then null
uint8_t NextByte();
uint16_t NextWord();
uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue);
void UnblockImageData();

// A view's share of the reader: reading from the file's first byte, the code store empty,
// the view's first blocks reserved, the input buffer given back before drawing, and at the
// end the file closed and every block given back.
void RestartInput();  // InputPosition 0
void EmptyCodeStore();
void ReserveViewBlocks();  // FirstBlock, then InputBuffer
void ReleaseInputBuffer();
void GiveBackView();

// The store's one-time shift, once the decoder reads at byteIndex (63000 or beyond) of
// FirstBlock: its unread bytes move down, SecondBlock's first 63000 bytes follow them and
// SecondBlock is given back. Gives the bytes FirstBlock then holds for the decoder.
uint32_t BringUpSecondBlock(CodeStore& store, uint32_t byteIndex);

// The steps of the reading half. Each is false when the file cannot go on (the caller
// reports it); none gives anything back.
bool OpenPicture(const std::string& name);  // and its first record
bool ReadSignature();
bool ReadScreenDescriptor();  // and the global colour table
bool SkipToImage();           // extensions in front of the image, within a bound
bool ReadImageDescriptor();   // and a local colour table

void EndHeaderLine();  // ends a text line the reading left open
void CloseGifFile();   // if open; a failing close is a run-time error
