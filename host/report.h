// How the host speaks to the user outside the machine's screen: one line on standard
// error, and the exit statuses that are the host's own.
#pragma once

#include <string>

// The exit statuses of pictora. The program's own come through unchanged: 0 at its end
// (and after "Insufficient memory available!"), 35 after a user break or a closed window,
// a run-time error's number after one (its report also on standard error). The host's:
inline constexpr int HostExitFailure = 1;  // could not start or finish: no display, a path
                                           // that cannot be used, a capture not written
inline constexpr int HostExitUsage = 2;    // the command line is wrong

struct ExitStatusEntry {
  const char* Status;
  const char* Meaning;
};
// The one table of exit statuses, as --help and the manual list them.
inline constexpr ExitStatusEntry ExitStatusTable[] = {
    {"0", "the program ended (F0), also after \"Insufficient memory available!\""},
    {"1",
     "the host could not start or finish: no display, a FOLDER, FILE or drive\n"
     "folder that cannot be used, no picture on standard input for -, a\n"
     "capture that could not be written"},
    {"2",
     "the command line or the settings file is wrong: an unknown option, a bad\n"
     "or missing value, a second FOLDER or FILE, --terminal without a terminal"},
    {"35",
     "a user break: Ctrl-C, Ctrl-Break, the window closed, a headless script\n"
     "run out"},
    {"N", "run-time error N of the program (its report is on standard error)"},
};

// "pictora: message", the form of every message of the host's own.
std::string HostErrorLine(const std::string& message);
// That line on standard error.
void ReportHostError(const std::string& message);
