// Runs of the batch renderer from the tests, as a user's shell would start it.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

struct BatchRun {
  int ExitCode;
  std::string Out, Err;
};

// pictora with ARGS in DIR, standard input empty, its output and errors caught in
// DIR/out.txt and DIR/err.txt (so standard error is not a terminal), killed after
// timeoutSeconds; -1 as the exit code when it did not end by itself.
inline BatchRun RunPictora(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           int timeoutSeconds) {
  std::string command = "cd " + ShellQuote(dir.string()) + " && timeout " +
                        std::to_string(timeoutSeconds) + " " + ShellQuote(PICTORA_BINARY);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  command += " </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(dir / "out.txt"),
          ReadWholeFile(dir / "err.txt")};
}

// The bundled sample pictures.
inline std::string Samples() { return std::string(PICTORA_SOURCE_DIR) + "/samples"; }
