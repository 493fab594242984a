// The program's run-time system: start and end of the program, the exit chain, the
// pending I/O error, run-time errors.
//
// EndProgram runs the exit chain head first: before each call the head is taken and
// cleared, so a procedure passes on by putting back the one it found. Then the program
// ends: the platform unwinds to RunProgram, which returns the exit code to the host.
// The viewer's own code raises nothing; the unwinding is the platform's.
//
// An exit procedure that ends the program again (EndProgram or RunError inside the
// chain) sets the new exit code and the chain goes on with whatever head it left; each
// procedure runs at most once per end, so one that keeps putting itself back cannot loop.
// A run-time error's report ("Runtime error N.") is written on the machine's screen
// after the exit chain, and kept in ErrorReport for the host. Exit codes are one byte,
// as DOS gives them, so an error number above 255 leaves its low byte.
// EndProgram and RunError end a program started by RunProgram; called outside one,
// nothing is there to end and the host process stops.
#pragma once

#include <cstdint>
#include <string>

using ExitProcedure = void (*)();

struct RuntimeState {
  ExitProcedure ExitProc;  // head of the exit chain
  uint16_t IoCode;         // pending I/O error, 0 = none
  int ExitCode;
  bool Ending;              // the exit chain is running
  std::string ErrorReport;  // the run-time error line of the last run, empty if none
  uint16_t ErrorNumber;     // the run-time error ending the program, 0 = none
};

extern RuntimeState Runtime;

void RuntimeReset();

// Start-up code (standard streams opened on DOS), entry, then EndProgram(0) if the entry
// returns. Gives the program's exit code.
int RunProgram(void (*entry)());

[[noreturn]] void EndProgram(uint8_t exitCode);

// A run-time error: the one-line report with its number, exit code = the number.
[[noreturn]] void RunError(uint16_t number);

// IOResult: gives the pending I/O code and clears it.
uint16_t TakeIoCode();
void SetIoCode(uint16_t code);  // sets it unless one is pending already

ExitProcedure ExitChainHead();
void SetExitChainHead(ExitProcedure procedure);
