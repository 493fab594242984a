/*
 * Drives the console from InitConsole to RestoreConsole and checks the bytes sent to the monitor,
 * the ports, the break vector, the DOS break flag and the exit chain. Sent() empties the
 * recording, so a bare call discards what the set-up steps sent and the next one sees only the
 * operation under test. The ways out are tested by running whole programs, with Probe carrying
 * what an exit procedure saw back to the test body.
 */
#include <string>

#include "console_fixture.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "platform/video.h"

namespace {

using LifecycleTest = ConsoleTest;

// DOS function 33h with AL 0 returns the Ctrl-Break checking flag in DL, the low byte of DX.
uint8_t BreakCheckState() {
  Registers regs{0x3300, 0, 0, 0};
  DosRegisterCall(regs);
  return uint8_t(regs.DX);
}

void SetBreakCheckState(uint8_t state) {
  Registers regs{0x3301, 0, 0, state};
  DosRegisterCall(regs);
}

TEST_F(LifecycleTest, InitConsoleSendsItsModesAndTakesOverTheStreams) {
  MachineSetup setup;
  setup.StartForeground = 3;
  setup.StartBackground = 5;
  Start(setup);
  // VideoReset leaves this port at 0x78 already, so another value goes in first; otherwise the
  // check for 0x78 below would pass even if InitConsole never wrote the port.
  PortOut(VideoControlPort, 0x00);
  const ExitProcedure before = ExitChainHead();

  InitConsole();

  EXPECT_EQ(Sent(), Esc + "q" + Esc + "x1" + Esc + "y?");
  // Background in the high four bits, foreground in the low four: 5 and 3 make 0x53.
  EXPECT_EQ(Console.StartAttribute, 0x53);
  EXPECT_EQ(PortIn(VideoControlPort), 0x78);
  EXPECT_TRUE(Console.StatusLineOn);
  EXPECT_TRUE(Console.FieldPageState);
  EXPECT_EQ(Console.ConsoleWindow.Right, 79);
  EXPECT_EQ(Console.ConsoleWindow.Bottom, 24);
  EXPECT_EQ(FetchVector(0x23), UserBreakHandler);
  EXPECT_EQ(ExitChainHead(), RestoreConsole);
  EXPECT_EQ(Console.PreviousExitProcedure, before);
  EXPECT_EQ(StandardInput().TransferHook, ConsoleLineEditor);

  Write("Hi ", 42);
  WriteLn();
  EXPECT_EQ(Sent(), "Hi 42\r\n");
}

TEST_F(LifecycleTest, AppendedConsoleOutputIsPlainOutput) {
  TextStream& out = StandardOutput();
  AssignConsole(out);
  OpenAppend(out);
  // OpenStream sets the mode to Append before calling the open hook, so Output here is the console
  // driver's doing.
  EXPECT_EQ(out.Mode, StreamMode::Output);
  EXPECT_EQ(TakeIoCode(), 0);
  Write(std::string(200, 'x'));  // past one buffer: transfer, then the flush
  EXPECT_EQ(Sent(), std::string(200, 'x'));
}

TEST_F(LifecycleTest, ModeSequences) {
  struct Case {
    void (*operation)();
    std::string bytes;
  };
  // No InitConsole runs in this test, so RestoreStartColors works from the cleared console state
  // and sends colours 0 and 0.
  const Case cases[] = {
      {CursorOn, Esc + "y5"},
      {CursorOff, Esc + "x5"},
      {BlockCursor, Esc + "x4"},
      {LineCursor, Esc + "y4"},
      {NormalVideo, Esc + "q"},
      {EnableStatusLine, Esc + "x1"},
      {ClearLineEnd, Esc + "K"},
      {DeleteLine, Esc + "M"},
      {Beep, "\a"},
      {RestoreStartColors, Esc + "m00"},
  };
  for (const Case& c : cases) {
    c.operation();
    EXPECT_EQ(Sent(), c.bytes);
  }
}

TEST_F(LifecycleTest, ColourSequencesCarryTheOtherColourFromTheMonitor) {
  SendToMonitor(Esc + "m04");
  Sent();
  // The sequence takes foreground then background, so the digit not being set must come from the
  // monitor: with 04 in force, foreground 3 gives 34.
  SetForeground(3);
  EXPECT_EQ(Sent(), Esc + "m34");
  SendToMonitor(Esc + "m60");
  Sent();
  SetBackground(1);
  EXPECT_EQ(Sent(), Esc + "m61");
  EXPECT_EQ(CurrentForeground(), 6);
  EXPECT_EQ(CurrentBackground(), 1);
  SelectTextColor(4);
  EXPECT_EQ(Sent(), "");
}

TEST_F(LifecycleTest, MonitorWriteSendsAtMost255Characters) {
  MonitorWrite("");
  EXPECT_EQ(Sent(), "");
  MonitorWrite(std::string(255, 'a'));
  EXPECT_EQ(Sent(), std::string(255, 'a'));
  MonitorWrite(std::string(300, 'b'));
  EXPECT_EQ(Sent(), std::string(255, 'b'));
}

TEST_F(LifecycleTest, InterlaceCapableOnlyForFlagOne) {
  // 2 and 255 are there to tell a test for exactly 1 from a test for non-zero.
  const std::pair<uint8_t, bool> cases[] = {{1, true}, {0, false}, {2, false}, {255, false}};
  for (const auto& [flag, capable] : cases) {
    SetMonitorField(MonInterlaceFlag, flag);
    EXPECT_EQ(InterlaceCapable(), capable) << int(flag);
  }
}

TEST_F(LifecycleTest, FieldPageTogglesAndTheEndEvensAnOddCount) {
  MachineSetup setup;
  setup.FieldPagePowerOn = 10;
  Start(setup);
  InitConsole();
  ToggleFieldPage();
  EXPECT_EQ(PortIn(FieldPagePort), 135);
  ToggleFieldPage();
  EXPECT_EQ(PortIn(FieldPagePort), 10);
  ToggleFieldPage();
  EXPECT_EQ(PortIn(FieldPagePort), 135);
  // After three toggles the other page is selected, and RestoreConsole has to make a fourth change
  // to get back to 10.
  RestoreConsole();
  EXPECT_EQ(PortIn(FieldPagePort), 10);
  EXPECT_TRUE(Console.FieldPageState);
}

TEST_F(LifecycleTest, RestoreConsoleGivesBackWhatItFoundAndNothingElse) {
  SetBreakCheckState(1);
  const InterruptHandler vector = FetchVector(0x23);
  const ExitProcedure before = ExitChainHead();
  InitConsole();
  SetForeground(2);
  SetBackground(5);
  CursorOff();
  BlockCursor();
  SetBreakCheckState(0);
  // Differs from the 0x78 that InitConsole writes, and must survive RestoreConsole, which leaves
  // this port alone.
  PortOut(VideoControlPort, 0x70);
  Sent();

  RestoreConsole();

  EXPECT_EQ(Sent(), Esc + "m70" + Esc + "y5" + Esc + "x?");
  EXPECT_EQ(ExitChainHead(), before);
  EXPECT_EQ(FetchVector(0x23), vector);
  EXPECT_EQ(BreakCheckState(), 1);
  EXPECT_EQ(PortIn(VideoControlPort), 0x70);
  EXPECT_TRUE(Monitor.BlockCursor);
  EXPECT_TRUE(Monitor.StatusLineEnabled);
}

// What the machine looks like when the exit procedure found before the console runs,
// that is just after RestoreConsole has passed on to it.
struct ExitProbe {
  InterruptHandler VectorBefore;
  ExitProcedure ChainBefore;
  InterruptHandler VectorAtExit;
  uint8_t BreakAtExit;
  uint8_t FieldPageAtExit;
  bool Ran;
} Probe;

void ProbeExit() {
  Probe.Ran = true;
  Probe.VectorAtExit = FetchVector(0x23);
  Probe.BreakAtExit = BreakCheckState();
  Probe.FieldPageAtExit = PortIn(FieldPagePort);
  // Puts back the chain head found at the start, so that the exit goes on with the procedures that
  // were there before the probe.
  SetExitChainHead(Probe.ChainBefore);
}

void StartWithProbe() {
  SetBreakCheckState(1);
  Probe.VectorBefore = FetchVector(0x23);
  Probe.ChainBefore = ExitChainHead();
  // The probe has to be on the chain before InitConsole, which remembers the current head as the
  // procedure RestoreConsole passes on to.
  SetExitChainHead(ProbeExit);
  InitConsole();
  SetBreakCheckState(0);
  SetForeground(4);
  SetBackground(2);
  CursorOff();
  ToggleFieldPage();
  MoveCursor(1, 5);
}

void BreakWhileWaiting() {
  StartWithProbe();
  ReadKeyCode();
  Write("not reached");
}

void NormalEnd() {
  StartWithProbe();
  EndProgram(0);
}

TEST_F(LifecycleTest, EveryWayOutRestoresTheMachineThroughTheExitChain) {
  struct Case {
    const char* name;
    void (*entry)();
    bool userBreak;
    int exitCode;
  };
  const Case cases[] = {{"break while waiting", BreakWhileWaiting, true, 35},
                        {"normal end", NormalEnd, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineSetup setup;
    setup.FieldPagePowerOn = 10;
    Start(setup);
    // Cleared for each case so that Ran cannot be left true by the case before.
    Probe = ExitProbe{};
    if (c.userBreak) KeyboardPushBreak();

    EXPECT_EQ(RunProgram(c.entry), c.exitCode);

    const std::string sent = Sent();
    const std::string message = "User-break, program aborted.";
    const std::string restore = Esc + "m70" + Esc + "y5" + Esc + "x?";
    if (c.userBreak) {
      EXPECT_NE(sent.find(message + "\r\n" + restore), std::string::npos) << sent;
      // Written while the other field was selected, at the cursor.
      EXPECT_EQ(HiddenRowText(4, OddField).substr(0, message.size()), message);
    } else {
      EXPECT_EQ(sent.find(message), std::string::npos);
      EXPECT_NE(sent.find(restore), std::string::npos) << sent;
    }
    EXPECT_EQ(sent.find("not reached"), std::string::npos);
    EXPECT_TRUE(Probe.Ran);
    EXPECT_EQ(Probe.VectorAtExit, Probe.VectorBefore);
    EXPECT_NE(Probe.VectorAtExit, UserBreakHandler);
    EXPECT_EQ(Probe.BreakAtExit, 1);
    EXPECT_EQ(Probe.FieldPageAtExit, 10);
    EXPECT_EQ(MonitorField(MonForeground), 7);
    EXPECT_EQ(MonitorField(MonBackground), 0);
    EXPECT_TRUE(Monitor.CursorVisible);
  }
}

}  // namespace
