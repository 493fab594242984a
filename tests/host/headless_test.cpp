#include "host/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/capture.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/monitor.h"
#include "platform/runtime.h"

namespace {

// What the test programs saw, for the tests to check after the run.
struct ProgramLog {
  std::vector<int> Events;  // key bytes read; Poll* for status polls
  std::vector<size_t> QueuedAtPoll;
  std::vector<bool> CaptureExistedAtPoll;
  std::vector<bool> HookAtPoll;  // the host's poll hook was in when the program polled
  std::string WatchedCapture;
  int Breaks;
  int BreaksBeforeEnd;  // the break handler ends the program at this count (0: never)
};
ProgramLog Log;

constexpr int PollYes = 1000, PollNo = 1001;

void ResetLog() { Log = ProgramLog{}; }

void CountingBreakHandler() {
  ++Log.Breaks;
  if (Log.BreaksBeforeEnd && Log.Breaks >= Log.BreaksBeforeEnd) EndProgram(35);
}

void InstallBreakHandler() { StoreVector(0x23, CountingBreakHandler); }

// Before each read shows the number of keys read so far on the screen; stops after 'q'.
void EchoEntry() {
  InstallBreakHandler();
  for (int i = 0;; ++i) {
    MonitorPutChar(uint8_t('0' + i % 10));
    const uint8_t key = DosReadKey();
    Log.Events.push_back(key);
    if (key == 'q') return;
  }
}

void Poll() {
  Log.HookAtPoll.push_back(Host.PollInput != nullptr);
  const bool waiting = KeyStatusEntry();
  Log.Events.push_back(waiting ? PollYes : PollNo);
  Log.QueuedAtPoll.push_back(Keyboard.Queue.size());
  Log.CaptureExistedAtPoll.push_back(std::filesystem::exists(Log.WatchedCapture));
}

// Polls three times before every read, as a decoder looking for Escape would.
void PollingEntry() {
  InstallBreakHandler();
  for (;;) {
    Poll();
    Poll();
    Poll();
    const uint8_t key = DosReadKey();
    Log.Events.push_back(key);
    if (key == 'q') return;
  }
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    dir_ =
        std::filesystem::temp_directory_path() / ("pictora_headless_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  static std::string FirstRow(const std::string& path) {
    std::ifstream in(path);
    std::string row;
    std::getline(in, row);
    return row;
  }
  std::filesystem::path dir_;
};

TEST_F(HeadlessTest, ScriptKeysArriveInOrder) {
  Log.BreaksBeforeEnd = 1;
  EXPECT_EQ(RunSession(MachineSetup{}, "ab<Enter><F0><0x00><lt>q", EchoEntry), 0);
  const std::vector<int> expected = {'a', 'b', 13, 0x96, 0, '<', 'q'};
  EXPECT_EQ(Log.Events, expected);
  EXPECT_EQ(Log.Breaks, 0);
}

TEST_F(HeadlessTest, CapturesFireAtTheNextBlockingReadAfterEarlierTokens) {
  Log.BreaksBeforeEnd = 1;
  const std::string script = "<text:" + File("t0") + ">a<text:" + File("t1") +
                             "><shot:" + File("s1.png") + "><text:" + File("t2") +
                             ">bq<text:" + File("never") + ">";
  EXPECT_EQ(RunSession(MachineSetup{}, script, EchoEntry), 0);
  // The screen as it was when the program waited for its first, second key.
  EXPECT_EQ(FirstRow(File("t0")).substr(0, 3), "0  ");
  EXPECT_EQ(FirstRow(File("t1")).substr(0, 3), "01 ");
  EXPECT_EQ(FirstRow(File("t2")).substr(0, 3), "01 ");
  EXPECT_TRUE(std::filesystem::exists(File("s1.png")));
  // The program ended without waiting again, so the last capture never fired.
  EXPECT_FALSE(std::filesystem::exists(File("never")));
}

TEST_F(HeadlessTest, PollSeesAKeyOnlyWhenTheNextTokenIsAKey) {
  Log.BreaksBeforeEnd = 1;
  Log.WatchedCapture = File("t");
  EXPECT_EQ(RunSession(MachineSetup{}, "ab<text:" + Log.WatchedCapture + ">cq", PollingEntry), 0);
  const std::vector<int> expected = {PollYes, PollYes, PollYes, 'a',  //
                                     PollYes, PollYes, PollYes, 'b',  //
                                     PollNo,  PollNo,  PollNo,  'c',  // a capture is next
                                     PollYes, PollYes, PollYes, 'q'};
  EXPECT_EQ(Log.Events, expected);
  // Polling never runs ahead of the script: at most one key waits.
  for (size_t queued : Log.QueuedAtPoll) EXPECT_LE(queued, 1u);
  // The capture waited for the blocking read, not for the polls before it.
  std::vector<bool> existed(12, false);
  for (size_t i = 9; i < 12; ++i) existed[i] = true;
  EXPECT_EQ(Log.CaptureExistedAtPoll, existed);
  // The hook took itself out of the polls while no key could come, back in at the next
  // key wait: it types 'b' at the fourth poll, 'q' at the tenth.
  const std::vector<bool> hooked = {true,  true,  true,  true, false, false,
                                    false, false, false, true, false, false};
  EXPECT_EQ(Log.HookAtPoll, hooked);
}

TEST_F(HeadlessTest, ExhaustedScriptEndsTheProgramWithAUserBreak) {
  Log.BreaksBeforeEnd = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunSession(MachineSetup{}, "ab", EchoEntry), 35);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pictora: the key script ran out while the program waited for a key: a user break\n");
  const std::vector<int> expected = {'a', 'b'};
  EXPECT_EQ(Log.Events, expected);
  EXPECT_EQ(Log.Breaks, 1);
}

TEST_F(HeadlessTest, CtrlCTokenReachesTheBreakHandler) {
  Log.BreaksBeforeEnd = 2;  // the first break is shrugged off, the read starts again
  EXPECT_EQ(RunSession(MachineSetup{}, "<Ctrl-C>xq", EchoEntry), 0);
  const std::vector<int> expected = {'x', 'q'};
  EXPECT_EQ(Log.Events, expected);
  EXPECT_EQ(Log.Breaks, 1);
}

TEST_F(HeadlessTest, ProgramThatIgnoresBreaksStillEnds) {
  Log.BreaksBeforeEnd = 0;
  EXPECT_EQ(RunSession(MachineSetup{}, "a", EchoEntry), 35);
  EXPECT_GE(Log.Breaks, 1);
}

TEST_F(HeadlessTest, BadScriptRunsNothing) {
  EXPECT_EQ(RunSession(MachineSetup{}, "a<Nope>", EchoEntry), -1);
  EXPECT_TRUE(Log.Events.empty());
  // The hooks of a run are gone afterwards: a wait without them cannot replay a script.
  EXPECT_EQ(Host.WaitInput, nullptr);
}

}  // namespace
