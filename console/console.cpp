// Console lifecycle: taking over the standard streams, the break handler and the exit
// procedure that gives the machine back as found; the mode and colour sequences.
#include "console/console.h"

#include <algorithm>

#include "console/monitor_fields.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"

ConsoleState Console;

namespace {

constexpr char Esc = 27;
constexpr uint8_t BreakVector = 0x23;
constexpr uint8_t UserBreakExitCode = 35;
constexpr uint8_t FieldPageStep = 125;
constexpr size_t MonitorStringLimit = 255;

// Colour codes are 48 + value cut to 8 bits, so 0..7 give "0".."7".
char ColourCode(unsigned value) { return char(uint8_t(48 + value)); }

void SendColours(unsigned foreground, unsigned background) {
  const char sequence[] = {Esc, 'm', ColourCode(foreground), ColourCode(background)};
  MonitorWrite(std::string_view(sequence, sizeof sequence));
}

}  // namespace

void ConsoleReset() { Console = ConsoleState{}; }

void InitConsole() {
  AssignConsole(StandardInput());
  OpenInput(StandardInput());
  AssignConsole(StandardOutput());
  OpenOutput(StandardOutput());

  Registers regs{0x3300, 0, 0, 0};
  DosRegisterCall(regs);
  Console.SavedBreakState = uint8_t(regs.DX);

  Console.ConsoleWindow = ConsoleWindowRect{0, 0, 79, 24};
  PortOut(VideoControlPort, PlanesOneByOne);
  Console.StartAttribute = uint8_t(CurrentForeground() + 16 * CurrentBackground());

  NormalVideo();
  EnableStatusLine();
  MonitorWrite("\x1By?");

  Console.PendingKeyCode = 0;
  Console.FieldPageState = true;

  Console.SavedBreakVector = FetchVector(BreakVector);
  StoreVector(BreakVector, UserBreakHandler);

  // A memory request that cannot be met already gives a null block here (AllocBlock), so
  // there is no allocator policy left to switch.

  Console.PreviousExitProcedure = ExitChainHead();
  SetExitChainHead(RestoreConsole);
}

void RestoreConsole() {
  SetExitChainHead(Console.PreviousExitProcedure);
  RestoreStartColors();
  CursorOn();
  MonitorWrite("\x1Bx?");
  if (!Console.FieldPageState) ToggleFieldPage();
  StoreVector(BreakVector, Console.SavedBreakVector);
  Registers regs{0x3301, 0, 0, Console.SavedBreakState};
  DosRegisterCall(regs);
}

void UserBreakHandler() {
  WriteLn("User-break, program aborted.");
  EndProgram(UserBreakExitCode);
}

void RestoreStartColors() { SendColours(Console.StartAttribute & 7u, Console.StartAttribute >> 4); }

void MonitorWrite(std::string_view text) {
  // The monitor takes short strings: anything past 255 characters is not sent.
  for (char ch : text.substr(0, std::min(text.size(), MonitorStringLimit)))
    MonitorPutChar(uint8_t(ch));
}

void AssignConsole(TextStream& stream) { AssignTextDriver(stream, OpenConsoleStream); }

uint16_t OpenConsoleStream(TextStream& stream) {
  if (stream.Mode == StreamMode::Input) {
    stream.TransferHook = ConsoleLineEditor;
    stream.FlushHook = FinishInputLine;
  } else {
    stream.Mode = StreamMode::Output;
    stream.TransferHook = WriteToMonitor;
    stream.FlushHook = WriteToMonitor;
  }
  stream.CloseHook = IgnoreClose;
  return 0;
}

uint16_t IgnoreClose(TextStream&) { return 0; }

void CursorOn() { MonitorWrite("\x1By5"); }
void CursorOff() { MonitorWrite("\x1Bx5"); }
void BlockCursor() { MonitorWrite("\x1Bx4"); }
void LineCursor() { MonitorWrite("\x1By4"); }
void NormalVideo() { MonitorWrite("\x1Bq"); }

void EnableStatusLine() {
  MonitorWrite("\x1Bx1");
  Console.StatusLineOn = true;
}

// Both colours go in one sequence, so the other one is read from the monitor at the call.
void SetForeground(uint8_t colour) { SendColours(colour, CurrentBackground()); }
void SetBackground(uint8_t colour) { SendColours(CurrentForeground(), colour); }

uint8_t CurrentForeground() { return MonitorByte(MonForeground); }
uint8_t CurrentBackground() { return MonitorByte(MonBackground); }

void SelectTextColor(uint8_t) {}

void Beep() { MonitorPutChar(7); }

bool InterlaceCapable() { return MonitorByte(MonInterlaceFlag) == 1; }

void ToggleFieldPage() {
  Console.FieldPageState = !Console.FieldPageState;
  const uint8_t page = PortIn(FieldPagePort);
  PortOut(FieldPagePort,
          Console.FieldPageState ? uint8_t(page - FieldPageStep) : uint8_t(page + FieldPageStep));
}
