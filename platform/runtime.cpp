// The program's run-time system: start-up, exit chain, pending I/O code, run-time errors.
#include "platform/runtime.h"

#include <algorithm>
#include <vector>

#include "platform/dos.h"
#include "platform/monitor.h"
#include "platform/textio.h"

RuntimeState Runtime;

namespace {

// Thrown by the platform only, caught by RunProgram (and by the exit chain when a
// procedure ends the program again): the program has ended.
struct ProgramEnded {};

constexpr uint8_t BreakExitCode = 255;

void WriteErrorReport() {
  for (char ch : Runtime.ErrorReport) MonitorPutChar(uint8_t(ch));
  MonitorPutChar(13);
  MonitorPutChar(10);
}

void RunExitChain() {
  std::vector<ExitProcedure> ran;
  while (ExitProcedure procedure = Runtime.ExitProc) {
    Runtime.ExitProc = nullptr;
    if (std::find(ran.begin(), ran.end(), procedure) != ran.end()) continue;
    ran.push_back(procedure);
    try {
      procedure();
    } catch (const ProgramEnded&) {
      // Ended again from inside the chain: its exit code stands, the chain goes on.
    }
  }
}

}  // namespace

void RuntimeReset() { Runtime = RuntimeState{}; }

void StartupBreakHandler() { EndProgram(BreakExitCode); }

int RunProgram(void (*entry)()) {
  Runtime.Ending = false;
  Runtime.ErrorReport.clear();
  Runtime.ErrorNumber = 0;
  Runtime.ExitCode = 0;
  try {
    AssignDosStream(StandardInput());
    OpenInput(StandardInput());
    AssignDosStream(StandardOutput());
    OpenOutput(StandardOutput());
    entry();
    EndProgram(0);
  } catch (const ProgramEnded&) {
  }
  Runtime.Ending = false;
  return Runtime.ExitCode;
}

void EndProgram(uint8_t exitCode) {
  Runtime.ExitCode = exitCode;
  if (Runtime.Ending) throw ProgramEnded{};
  Runtime.Ending = true;
  RunExitChain();
  if (Runtime.ErrorNumber != 0) WriteErrorReport();
  DosEndProcess();
  throw ProgramEnded{};
}

void RunError(uint16_t number) {
  Runtime.ErrorNumber = number;
  Runtime.ErrorReport = "Runtime error " + std::to_string(number) + ".";
  EndProgram(uint8_t(number));
}

uint16_t TakeIoCode() {
  const uint16_t code = Runtime.IoCode;
  Runtime.IoCode = 0;
  return code;
}

void SetIoCode(uint16_t code) {
  if (Runtime.IoCode == 0) Runtime.IoCode = code;
}

ExitProcedure ExitChainHead() { return Runtime.ExitProc; }
void SetExitChainHead(ExitProcedure procedure) { Runtime.ExitProc = procedure; }
