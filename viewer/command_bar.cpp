// The command bar on row 25, the directory prompt that replaces it, and the key wait
// after a failed change.
#include <cctype>
#include <string>

#include "console/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "viewer/viewer.h"

namespace {

constexpr size_t AnswerLimit = 40;

void KeyColors() {
  SetBackground(7);
  SetForeground(2);
}

void LabelColors() {
  SetBackground(0);
  SetForeground(6);
}

// A drive letter and colon in front: the change may select that drive even if it fails.
bool NamesDrive(const std::string& answer) {
  return answer.size() >= 2 && answer[1] == ':' && std::isalpha(uint8_t(answer[0]));
}

}  // namespace

void DrawCommandBar() {
  MoveCursor(1, 25);
  SetBackground(0);
  ClearLineEnd();
  KeyColors();
  Write("F0");
  LabelColors();
  Write("Quit");
  MoveCursor(16, 25);
  KeyColors();
  Write("F5");
  LabelColors();
  Write("ChDir");
  MoveCursor(32, 25);
  KeyColors();
  // The monitor has no arrow characters; the glyph driver draws them from our font.
  TextStream& out = StandardOutput();
  AssignGlyphOutput(out);
  OpenOutput(out);
  Write(char(25), char(27), char(24), char(26));
  AssignConsole(out);
  OpenOutput(out);
  LabelColors();
  Write("Select File");
  MoveCursor(56, 25);
  KeyColors();
  Write("<CR>");
  LabelColors();
  Write("Display");
  SetBackground(1);
  SetForeground(7);
}

std::string InputLine() {
  std::string answer;
  for (;;) {
    uint8_t key = ReadKeyCode();
    if (key == 13) return answer;
    if (key >= 32 && key <= 126) {
      if (answer.size() < AnswerLimit) {
        answer.push_back(char(key));
        Write(char(key));
      }
    } else if (key == 8 && !answer.empty()) {
      Write("\b \b");
      answer.pop_back();
    }
  }
}

bool PromptDirectory() {
  MoveCursor(1, 25);
  SetBackground(0);
  SetForeground(6);
  DeleteLine();
  Write("Enter new dir: ");
  SetForeground(2);
  std::string answer = InputLine();
  // Remember the drive in force, to select it again should the change fail half-way.
  std::string before = ReadCurrentDir(0);
  SwitchDirectory(answer);
  bool outcome = TakeIoCode() == 0;
  if (!outcome) {
    // A failing change may leave the answer's drive selected; the list still shows the
    // old drive's names, so go back to it or every view would look on the wrong drive.
    if (NamesDrive(answer) && !before.empty()) {
      SwitchDirectory(std::string{before[0], ':'});
      TakeIoCode();
    }
    MoveCursor(1, 23);
    SetBackground(1);
    Write("Error!  Cannot change to new directory.");
    WaitAnyKey();
  }
  SetBackground(1);
  SetForeground(7);
  return outcome;
}

void WaitAnyKey() {
  WriteLn();
  Write("Press anykey to continue.");
  ReadKeyCode();
}
