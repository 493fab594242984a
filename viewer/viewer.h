// The viewer application: driver and main loop, file list, command bar and prompt, GIF
// reader, LZW decoder, raster placement and view command. One state for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

inline constexpr uint16_t BufferSize = 64000;
inline constexpr int MaxFileNames = 256;
inline constexpr uint8_t ColumnX[5] = {2, 17, 32, 47, 62};

struct FileName {
  uint8_t Length;
  char Text[12];
  std::string str() const { return std::string(Text, Length); }
};

struct ViewerState {
  // Driver.
  std::string HomeDirectory;  // at most 80 characters
  uint8_t SavedForeground, SavedBackground;
  uint8_t CommandCode;

  // File list.
  FileName FileNameTable[MaxFileNames];
  FileName SwapSlot;
  int16_t FileCount;
  std::string CurrentDirectory;  // at most 80 characters
  int16_t SelectedIndex, SelectedRow, SelectedColumn;
  int16_t LastRow, LastColumn;

  // GIF reader.
  uint8_t* InputBuffer;
  uint16_t InputPosition;
  uint32_t InputValid;  // bytes of InputBuffer that hold file data
  RecordFile GifFile;
  bool GifFileOpen;
  uint8_t* FirstBlock;
  uint8_t* SecondBlock;
  bool SecondBlockInUse;
  uint16_t StoreIndex;
  uint32_t StoredBytes;  // image data bytes stored in the code store
  bool InputExhausted;   // a byte was asked for beyond the end of the file
  bool HeaderLineOpen;   // the reading phase's current text line has not been ended
  std::string Signature;
  bool GlobalTablePresent;
  uint8_t BitsPerPixel;
  uint16_t ColorCount;
  uint8_t PixelMask;
  uint16_t TableSize;
  uint8_t ColorMap[256];
  uint16_t ImageWidth, ImageHeight;
  bool ImageInterlaced;
  bool UseInterlace, HalveHeight, HalveWidth, DoubleWidth, EvenFieldSelected, SkipPixel;
  uint8_t MinimumCodeSize;
  uint16_t ClearCode, EndCode, FirstFreeCode, FreeCode;
  uint8_t CodeWidth, InitialCodeWidth;
  uint16_t CodeLimit, CodeMask;

  // LZW decoder.
  uint32_t BitOffset, ByteIndex;
  uint16_t InputCode;
  uint16_t PrefixTable[4096];
  uint8_t SuffixTable[4096];
  uint8_t OutputStack[4097];
  uint16_t StackTop;
  uint16_t CurrentCode, OldCode, SavedCode;
  uint8_t FirstPixel;
  uint32_t CodeBytes;   // bytes at the start of FirstBlock that the decoder may read
  bool CodesExhausted;  // the last code asked for lay beyond CodeBytes
  bool FirstCodeTaken;  // a code has been taken as a pixel since the start or a clear code

  // Raster placement.
  uint16_t RasterX, RasterY;
  uint8_t InterlacePass;
};

extern ViewerState Viewer;

// The state before the program starts (for tests).
void ViewerReset();

// The program: InitConsole, then the driver. Give it to RunProgram.
void ProgramEntry();
void ViewerMain();

// File list.
void ScanDirectory();
void DrawFileGrid();
void ShowTitle();
void HighlightSelection();
void UnhighlightSelection();
void MoveSelectionUp();
void MoveSelectionDown();
void MoveSelectionLeft();
void MoveSelectionRight();
void RefreshFileList();

// Command bar and directory prompt.
void DrawCommandBar();
std::string InputLine();  // at most 40 characters
bool PromptDirectory();
void WaitAnyKey();

// GIF reader.
void ViewFile();
void ReserveBlock(uint8_t*& block);
uint8_t NextByte();
uint16_t NextWord();
uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue);
void EchoAnswer(uint8_t key);
void UnblockImageData();
void ResetDecodeState();
void ReleaseBlock(uint8_t*& block);  // FreeBlock if held, then null

// LZW decoder.
void NextCode();
void ResetCodeWidth();
void DecodeImage();

// Raster placement.
void StartDrawing();
void PlotIndex(uint8_t pixel);
void PlotInterlaced(uint16_t x, uint16_t y, uint8_t colour);
void InterlaceOn();
void InterlaceOff();

// View command.
void ViewCommand();
