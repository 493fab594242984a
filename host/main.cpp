// pictora: starts the stand-in Z-100 and runs the viewer on it, in a window or headless.
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/window_module.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

int StartupError(const std::string& message) {
  std::fprintf(stderr, "pictora: %s\n", message.c_str());
  return 1;
}

int RunFrontEnd(const HostOptions& options) {
  if (options.Headless) return RunHeadless(options);
  std::string why = "built without a window";
#ifdef PICTORA_HAVE_WINDOW
  if (WindowModuleCanOpen(&why)) return RunWindowModule(options);
#endif
  return StartupError("no display could be opened (" + why + "); use --headless");
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, options, &error)) return StartupError(error);
  if (options.Help) {
    // Help that never arrived is a failure, e.g. into a closed standard output.
    if (std::fputs(HostHelpText().c_str(), stdout) < 0 || std::fflush(stdout) != 0)
      return StartupError("cannot write the help text");
    return 0;
  }
  // A bad script is refused before the machine starts, whichever front-end plays it.
  std::vector<ScriptToken> tokens;
  if (!ParseKeyScript(options.KeyScript, tokens, &error)) return StartupError(error);
  if (!MachineReset(options.Machine, &error)) return StartupError(error);
  ProgramReset();

  const int code = RunFrontEnd(options);
  if (!Runtime.ErrorReport.empty()) std::fprintf(stderr, "%s\n", Runtime.ErrorReport.c_str());
  return code;
}
