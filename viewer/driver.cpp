// The program's entry: start-up, the key loop of the file list, and the way back to
// where the user started.
#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "viewer/viewer.h"

namespace {

constexpr uint8_t EnterCode = 13;
constexpr uint8_t ChangeDirCode = 190;  // F5
constexpr uint8_t UpCode = 199;
constexpr uint8_t LeftCode = 202;
constexpr uint8_t RightCode = 204;
constexpr uint8_t QuitCode = 206;  // F0
constexpr uint8_t DownCode = 207;

// An ordinary key as it is; an extended key as its second code plus 127, so that the
// two kinds share one byte of codes.
uint8_t ReadCommandCode() {
  uint8_t code = ReadKeyCode();
  if (code == 0) code = uint8_t(ReadKeyCode() + 127);
  return code;
}

void ChangeDirectory() {
  if (PromptDirectory()) {
    RefreshFileList();
    return;
  }
  MoveCursor(1, 23);
  ClearLineEnd();
  MoveCursor(1, 24);
  ClearLineEnd();
  DrawCommandBar();
}

}  // namespace

void ProgramEntry() {
  InitConsole();
  ViewerMain();
}

void ViewerMain() {
  OpenGraphics();
  LineCursor();
  Viewer.SavedBackground = CurrentBackground();
  Viewer.SavedForeground = CurrentForeground();
  Viewer.HomeDirectory = ReadCurrentDir(0).substr(0, 80);
  RefreshFileList();

  for (;;) {
    Viewer.CommandCode = ReadCommandCode();
    if (Viewer.CommandCode == QuitCode) break;
    switch (Viewer.CommandCode) {
      case EnterCode: ViewCommand(); break;
      case ChangeDirCode: ChangeDirectory(); break;
      case UpCode: MoveSelectionUp(); break;
      case DownCode: MoveSelectionDown(); break;
      case LeftCode: MoveSelectionLeft(); break;
      case RightCode: MoveSelectionRight(); break;
      default: break;
    }
  }

  SwitchDirectory(Viewer.HomeDirectory);
  uint16_t result = TakeIoCode();
  SetForeground(Viewer.SavedForeground);
  SetBackground(Viewer.SavedBackground);
  ClearScreen();
  if (result != 0) WriteLn("Could not change back to home directory!");
  EndProgram(0);
}
