// Console: text on the Z-100 screen through the monitor ROM, colours, cursor and display
// modes, the glyph driver that draws straight into the planes, the keyboard translation,
// the line editor of the standard input, the break handler and the exit procedure.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/textio.h"

struct ConsoleWindowRect {
  uint8_t Left, Top, Right, Bottom;  // 0-based
};

struct ConsoleState {
  ConsoleWindowRect ConsoleWindow;
  bool StatusLineOn;
  bool FieldPageState;
  uint8_t StartAttribute;
  uint8_t SavedBreakState;
  InterruptHandler SavedBreakVector;
  ExitProcedure PreviousExitProcedure;
  uint8_t PendingKeyCode;
  bool InsertMode;
  uint8_t LineLimit;
};

extern ConsoleState Console;

// Console state as before InitConsole (for tests).
void ConsoleReset();

// Lifecycle, modes and colours.
void InitConsole();
void RestoreConsole();
void UserBreakHandler();
void MonitorWrite(std::string_view text);  // up to 255 characters
void AssignConsole(TextStream& stream);
uint16_t OpenConsoleStream(TextStream& stream);
uint16_t IgnoreClose(TextStream& stream);
void CursorOn();
void CursorOff();
void BlockCursor();
void LineCursor();
void NormalVideo();
void EnableStatusLine();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
uint8_t CurrentForeground();
uint8_t CurrentBackground();
void SelectTextColor(uint8_t colour);
void Beep();
bool InterlaceCapable();
void ToggleFieldPage();
void RestoreStartColors();

// Text output.
void MoveCursor(uint8_t column, uint8_t row);  // 1-based
uint8_t CursorColumn();
uint8_t CursorRow();
void ClearScreen();
void ClearLineEnd();
void DeleteLine();
void AssignGlyphOutput(TextStream& stream);
uint16_t OpenGlyphStream(TextStream& stream);
uint16_t WriteGlyphs(TextStream& stream);
void DrawGlyph(uint8_t ch);

// Keyboard input.
inline constexpr uint8_t SingleKeyCodeCount = 15;
extern const uint8_t SingleKeyCodes[SingleKeyCodeCount + 1];  // the list, then its count
extern const uint8_t KeyTable[109];                           // raw 0x8D..0xF9
uint8_t ReadKeyCode();
inline bool KeyWaiting() { return Console.PendingKeyCode != 0 || KeyStatusEntry(); }

// Line editor of the standard input.
uint16_t ConsoleLineEditor(TextStream& stream);
uint16_t FinishInputLine(TextStream& stream);
