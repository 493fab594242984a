// The viewer application: driver and main loop, file list, command bar and prompt, and the
// view of one picture, which sequences the reader (gif_reader.h), the decoder
// (lzw_decoder.h) and the raster placement (raster.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "viewer/lzw_decoder.h"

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

  // The decoding and placement of a view: DecodeImage unless a test puts another here (the
  // identity test's pixel-by-pixel oracle).
  DecodeEnding (*DecodeWith)(CodeStore& store);
};

extern ViewerState Viewer;

// The state before the program starts (for tests).
void ViewerReset();

// Every unit of the program as at load: the viewer's, the picture path's, the console's and
// the graphics'. The machine is reset apart, by MachineReset.
void ProgramReset();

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

// The view of one picture.
void ViewFile();
void ResetDecodeState();
void AskSizeQuestions();
void EchoAnswer(uint8_t key);

// View command.
void ViewCommand();
