// pictora: starts the stand-in Z-100 and runs the viewer on it, in a window, in a terminal
// or headless.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/headless.h"
#include "host/keymap.h"
#include "host/keyscript.h"
#include "host/modules.h"
#include "host/options.h"
#include "host/render.h"
#include "host/report.h"
#include "host/screen_text.h"
#include "host/start.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

int StartupError(const std::string& message) {
  ReportHostError(message);
  return HostExitFailure;
}

// A command line that cannot be understood: the reason, then how to ask for help.
int UsageError(const std::string& message) {
  ReportHostError(message);
  std::fprintf(stderr, "%s\nTry 'pictora --help' for more.\n", HostUsageLine().c_str());
  return HostExitUsage;
}

// A desktop names itself in the environment (as does a video driver asked for by name).
bool DesktopNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int RunFrontEnd(const HostOptions& options) {
  if (options.Headless) return RunHeadless(options);
  if (options.Terminal) return RunTerminalModule(options);
  std::string why = "built without a window";
#ifdef PICTORA_HAVE_WINDOW
  // Without a desktop (ssh, the console) the window's libraries are not even loaded: they
  // would only look for one and say so on standard error.
  if (!DesktopNamed()) {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  } else if (WindowModuleCanOpen(&why)) {
    return RunWindowModule(options);
  } else if (TerminalModuleCanRun(nullptr)) {
    // A desktop named but not reached: said before the terminal takes over.
    ReportHostError("no window (" + why + "): showing in the terminal");
    return RunTerminalModule(options);
  }
#endif
  // No display: the terminal the program was started from, when there is one.
  std::string notTerminal;
  if (TerminalModuleCanRun(&notTerminal)) return RunTerminalModule(options);
  return StartupError("no display could be opened (" + why + ") and " + notTerminal +
                      "; use --terminal or --headless");
}

// Text that never arrived is a failure, e.g. into a closed standard output.
int Print(const std::string& text, const char* what) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    return StartupError(std::string("cannot write the ") + what);
  return 0;
}

// --terminal draws on standard output and reads keys from standard input: anything else
// would write escape codes into a pipe or wait for keys that never come. "" when it can.
std::string WhyNoTerminal(bool pictureOnStdin) {
  if (!isatty(STDOUT_FILENO))
    return "--terminal: standard output is not a terminal (the screen would go into it as "
           "escape codes)";
  if (pictureOnStdin) {
    if (!HasControllingTerminal())
      return "--terminal: the picture of 'pictora -' is on standard input and there is no "
             "terminal (/dev/tty) to read keys from";
  } else if (!isatty(STDIN_FILENO)) {
    return "--terminal: standard input is not a terminal (no key could be read from it)";
  }
  return "";
}

// The scratch copy of standard input's picture goes when main does.
struct StdinPictureKept {
  StdinPicture Picture;
  ~StdinPictureKept() { RemoveStdinPicture(Picture); }
};

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!ReadHostSetup(argc, argv, options, &error)) return UsageError(error);
  if (options.Help)
    return Print(HostHelpText() + "\n" + WindowKeymapText() + "\n" + TerminalModuleKeymapText(),
                 "help text");
  if (options.Version) return Print(HostVersionText(), "version");
  Captures = CaptureSettings{options.ViewWidth, options.ViewWidth * 3 / 4};
  const bool render = !options.RenderDir.empty();
  const auto dash = std::find(options.RenderInputs.begin(), options.RenderInputs.end(), "-");
  const bool pictureOnStdin =
      render ? dash != options.RenderInputs.end() : options.StartPath == "-";
  if (options.Terminal && !render) {
    const std::string why = WhyNoTerminal(pictureOnStdin);
    if (!why.empty()) return UsageError(why);
  }
  // A bad script is refused before anything is read or started.
  std::vector<ScriptToken> tokens;
  if (!render && !ParseKeyScript(options.KeyScript, tokens, &error))
    return UsageError("--keys " + error);
  StdinPictureKept piped;
  if (pictureOnStdin) {
    if (!ReadStdinPicture(STDIN_FILENO, piped.Picture, &error)) return StartupError(error);
    options.StdinPicture = piped.Picture.File;
    if (render) {
      *dash = piped.Picture.File;
    } else {
      options.StartPath = piped.Picture.File;
      // Standard input was the picture: a terminal's keys come from the terminal itself.
      // The window and a headless run read none, and keep what they have.
      if (!options.Headless && !KeysFromControllingTerminal() && options.Terminal)
        return StartupError("cannot read keys from the terminal (/dev/tty)");
    }
  }
  // The batch renderer starts a machine of its own for every picture.
  if (render) return RunRender(options);
  if (!options.RenderIndexDir.empty()) return RunRenderIndex(options);
  std::string file;
  if (!PrepareStartFolder(options, file, &error)) return StartupError(error);
  // Standard input's picture is the one file of a drive of its own.
  if (pictureOnStdin && !GiveStartFolderADrive(options))
    return StartupError("no drive letter is left for standard input's picture");
  if (!MachineReset(options.Machine, &error)) {
    // A FOLDER that DOS cannot hold from the drive it lies in gets a drive of its own.
    std::string again;
    if (!GiveStartFolderADrive(options) || !MachineReset(options.Machine, &again))
      return StartupError(error);
  }
  if (!file.empty()) {
    std::string keys;
    if (!KeysToShowFile(file, keys, &error)) return StartupError(error);
    options.KeyScript = keys + options.KeyScript;
    options.HasKeys = true;
  }
  ProgramReset();

  const int code = RunFrontEnd(options);
  // What the program left on its screen reaches a script too (the window has shown it).
  const std::string ending = EndingScreenText();
  std::fputs(ending.c_str(), stderr);
  if (!Runtime.ErrorReport.empty() && ending.find(Runtime.ErrorReport) == std::string::npos)
    std::fprintf(stderr, "%s\n", Runtime.ErrorReport.c_str());
  return code;
}
