#include "host/headless.h"

#include <cstdio>

#include "host/notices.h"
#include "host/report.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

HeadlessState Headless;

namespace {

// Breaks after the end of the script before the run is cut short; the viewer's break
// handler ends the program at the first.
constexpr int MaxBreaksAfterScript = 8;
constexpr uint8_t UserBreakExitCode = 35;

// The program's limits it ran into, each once, as lines on standard error.
void SayLimits(bool waiting) {
  for (const std::string& notice : TakeNotices(waiting)) ReportHostError(notice);
}

void HeadlessPollInput();

// The decoder polls once per code. The poll has nothing to do while the script's next
// token is not a key (a poll types only keys; captures wait for the next key wait) and no
// notice is pending: it takes itself out of the polls until the next key wait, which puts
// it back. A picture's notices are said at its first poll, so that is the one poll a view
// costs when no key can come.
void PollOnlyWhenUseful() {
  Host.PollInput = KeyNext(Headless.Player) || NoticesPending() ? HeadlessPollInput : nullptr;
}

void HeadlessWaitInput() {
  SayLimits(true);
  Host.PollInput = HeadlessPollInput;
  if (PlayUntilKey(Headless.Player)) return;
  // Nobody is left to type: the machine gets a user break, as a user giving up would.
  if (Headless.BreaksDelivered == 0)
    ReportHostError("the key script ran out while the program waited for a key: a user break");
  if (++Headless.BreaksDelivered > MaxBreaksAfterScript) EndProgram(UserBreakExitCode);
  KeyboardPushBreak();
}

void HeadlessPollInput() {
  if (NoticesPending()) SayLimits(false);
  PlayIfKeyNext(Headless.Player);
  PollOnlyWhenUseful();
}

}  // namespace

void HeadlessReset() {
  Headless.Player = {};
  Headless.BreaksDelivered = 0;
  NoticesReset();
}

bool StartHeadless(const std::string& script, std::string* error) {
  HeadlessReset();
  if (!LoadKeyScript(Headless.Player, script, error)) return false;
  Host = HostLink{HeadlessWaitInput, HeadlessPollInput, nullptr};
  return true;
}

int RunHeadlessProgram(void (*entry)()) {
  const int code = RunProgram(entry);
  Host = HostLink{};
  return code;
}

int RunHeadless(const HostOptions& options) {
  std::string error;
  if (!StartHeadless(options.KeyScript, &error)) {
    ReportHostError(error);
    return HostExitFailure;
  }
  return ExitCodeAfterScript(RunHeadlessProgram(ProgramEntry), Headless.Player);
}

int RunSession(const MachineSetup& setup, const std::string& script, void (*entry)()) {
  std::string error;
  if (!MachineReset(setup, &error)) {
    ReportHostError(error);
    return -1;
  }
  if (!StartHeadless(script, &error)) {
    ReportHostError(error);
    return -1;
  }
  return RunHeadlessProgram(entry ? entry : ProgramEntry);
}
