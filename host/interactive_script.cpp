// The interactive host's side that writes files: the key script's captures and the
// screenshots of Alt+S (see host/interactive.h). The window and the terminal use it; the
// web page, which has no key script and downloads its screenshots, does without.
#include "host/capture.h"
#include "host/interactive.h"
#include "host/keyscript.h"
#include "host/report.h"

bool InteractiveLoadScript(bool hasKeys, const std::string& script, const std::string& captureDir,
                           std::string* error) {
  Interactive.CaptureFolder = captureDir.empty() ? DefaultCaptureFolder() : captureDir;
  Interactive.PlayUntilKey = [](KeyScriptPlayer& player) { PlayUntilKey(player); };
  Interactive.PlayIfKeyNext = PlayIfKeyNext;
  if (hasKeys && !LoadKeyScript(Interactive.Script, script, error)) return false;
  Interactive.Scripting = !Interactive.Script.Done();
  return true;
}

bool InteractiveSaveShot(std::string* said) {
  SavedScreenshots saved;
  std::string error;
  if (Interactive.CaptureFolder.empty()) {
    error = "no capture folder (no home folder known; give --capture-dir)";
  } else if (SaveScreenshots(Interactive.CaptureFolder, saved, &error)) {
    const std::string text = "saved " + ShortPath(saved.DisplayPath) + " and -4x3.png";
    if (said) *said = text;
    InteractiveSay(NoticeKind::Shot, text);
    return true;
  }
  ++Interactive.ShotFailures;
  const std::string text = "screenshot failed: " + error;
  if (said) *said = text;
  InteractiveSay(NoticeKind::Shot, text);
  return false;
}

int InteractiveExitCode(int code) {
  code = ExitCodeAfterScript(code, Interactive.Script);
  if (code != 0 || Interactive.ShotFailures == 0) return code;
  ReportHostError(std::to_string(Interactive.ShotFailures) + " screenshot" +
                  (Interactive.ShotFailures == 1 ? "" : "s") + " could not be saved");
  return HostExitFailure;
}
