/*
 * Tests how a program run starts, ends and reports its errors. Each test hands RunProgram a small
 * entry function and checks the returned exit code, the text recorded by the monitor and, where
 * exit procedures are installed, the calls kept in Log. Exit procedures form a chain linked by
 * hand: each one saves the previous head when installed and must restore it when it runs, or the
 * chain stops there.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/monitor.h"
#include "platform/textio.h"
#include "support/machine_fixture.h"

namespace {

// What the exit procedures of a test program saw.
struct ChainLog {
  std::vector<int> Ran;
  std::vector<bool> HeadWasClear;
  ExitProcedure Saved1, Saved2;
};
ChainLog Log;

void Note(int which) {
  Log.Ran.push_back(which);
  // Records whether the head was already clear on entry, so this must run before the procedure
  // restores the next link.
  Log.HeadWasClear.push_back(ExitChainHead() == nullptr);
  // The digit also goes to the monitor, so the recorded text shows the exit procedures' order
  // relative to an error message.
  MonitorPutChar(uint8_t('0' + which));
}

void First() {
  Note(1);
  SetExitChainHead(Log.Saved1);
}
void Second() {
  Note(2);
  SetExitChainHead(Log.Saved2);
}
void SecondEndsAgain() {
  Note(2);
  // The next link is restored before ending again, so First still runs, and the code passed here
  // replaces the earlier one.
  SetExitChainHead(Log.Saved2);
  EndProgram(7);
}
void PutsItselfBack() {
  Note(3);
  SetExitChainHead(PutsItselfBack);
  EndProgram(9);
}

// Installs two links so that second becomes the head and Saved2 holds first. Running the chain
// therefore gives 2 and then 1.
void Install(ExitProcedure first, ExitProcedure second) {
  Log.Saved1 = ExitChainHead();
  SetExitChainHead(first);
  Log.Saved2 = ExitChainHead();
  SetExitChainHead(second);
}

class RuntimeTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Log outlives a single test, so it is emptied here.
    Log = ChainLog{};
    Monitor.RecordOutput = true;
    Monitor.Recorded.clear();
  }
};

TEST_F(RuntimeTest, TheExitChainRunsHeadFirstWithTheHeadClearedBeforeEachCall) {
  const int code = RunProgram([] {
    Install(First, Second);
    EndProgram(4);
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(Log.Ran, (std::vector<int>{2, 1}));
  EXPECT_EQ(Log.HeadWasClear, (std::vector<bool>{true, true}));
  EXPECT_EQ(ExitChainHead(), nullptr);
}

TEST_F(RuntimeTest, AnEntryThatReturnsEndsWithCodeZeroThroughTheChain) {
  EXPECT_EQ(RunProgram([] { Install(First, Second); }), 0);
  EXPECT_EQ(Log.Ran, (std::vector<int>{2, 1}));
}

TEST_F(RuntimeTest, EndingAgainInsideTheChainSetsTheCodeAndTheChainGoesOn) {
  EXPECT_EQ(RunProgram([] { Install(First, SecondEndsAgain); }), 7);
  EXPECT_EQ(Log.Ran, (std::vector<int>{2, 1}));
  // A procedure that puts itself back each time runs once.
  EXPECT_EQ(RunProgram([] { Install(First, PutsItselfBack); }), 9);
  EXPECT_EQ(Log.Ran, (std::vector<int>{2, 1, 3}));  // it did not pass on
}

TEST_F(RuntimeTest, ARunTimeErrorIsReportedOnTheScreenAfterTheChain) {
  EXPECT_EQ(RunProgram([] {
              Install(First, Second);
              RunError(103);
            }),
            103);
  EXPECT_EQ(Monitor.Recorded, "21Runtime error 103.\r\n");
  EXPECT_EQ(Runtime.ErrorReport, "Runtime error 103.");
  // The next run starts without it.
  EXPECT_EQ(RunProgram([] {}), 0);
  EXPECT_EQ(Runtime.ErrorReport, "");
}

TEST_F(RuntimeTest, TheStandardStreamsStartOnDos) {
  KeyboardPush('o');
  KeyboardPush('k');
  // 13 is the carriage return that completes the line. The typed keys are echoed, which is why
  // "ok" precedes the program's own output.
  KeyboardPush(13);
  EXPECT_EQ(RunProgram([] {
              const std::string line = ReadLineText(StandardInput());
              EndRead(StandardInput());
              WriteLn("read ", line, " ", 42);
            }),
            0);
  EXPECT_EQ(Monitor.Recorded, "ok\r\nread ok 42\r\n");
}

// At namespace scope so that the entry lambda can use it without a capture.
RecordFile Missing;

// An unchecked failure of a file operation is reported by the next text output.
TEST_F(RuntimeTest, AnUntakenIoCodeEndsTheProgramAtTheNextWrite) {
  const int code = RunProgram([] {
    // The failed open returns normally and leaves its code pending. WriteLn then ends the program
    // before any of its text appears.
    OpenRecordFile(Missing, "\\NO\\SUCH\\FILE.GIF", 64000);
    WriteLn("never shown");
  });
  EXPECT_EQ(code, DosPathNotFound);
  EXPECT_EQ(Monitor.Recorded, "Runtime error 3.\r\n");

  Monitor.Recorded.clear();
  EXPECT_EQ(RunProgram([] {
              RecordFile never{};
              never.Handle = -1;
              CloseRecordFile(never);
              Write("x");
            }),
            DosInvalidHandle);
  EXPECT_EQ(Runtime.ErrorReport, "Runtime error 6.");
}

TEST_F(RuntimeTest, TakeIoCodeGivesTheFirstPendingCodeAndClearsIt) {
  // A later code does not replace a pending one, so 5 is kept and 100 is dropped.
  SetIoCode(5);
  SetIoCode(100);
  EXPECT_EQ(TakeIoCode(), 5);
  EXPECT_EQ(TakeIoCode(), 0);
}

}  // namespace
