// Drawing a picture as a person waits for it: from the key that answers the last question
// to the bell at the end of the picture, headless. The web page's browser test measures
// the same span in the page, so the two stand side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/headless.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "viewer/viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct DrawTiming {
  HostLink Inner;  // the headless front-end's hooks
  bool Rung;
  Clock::time_point KeyAt, BellAt;  // the last key before the bell
};

DrawTiming Timing;

void TimedWait() {
  Timing.Inner.WaitInput();
  if (!Timing.Rung) Timing.KeyAt = Clock::now();
}

void TimedBell() {
  if (Timing.Rung) return;
  Timing.BellAt = Clock::now();
  Timing.Rung = true;
}

void BM_DrawKeyToBell640x480(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "pictora-bench-draw";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(PICTORA_SOURCE_DIR) / "samples" / "rings.gif",
                             folder / "rings.gif",
                             std::filesystem::copy_options::overwrite_existing);
  MachineSetup setup;
  setup.Drives = {{'C', folder.string()}};
  setup.WorkingDirectory = folder.string();
  // The capture keeps the key after it (the bell's) from being typed while the picture
  // is drawn.
  const std::string script = "<Enter>y<text:" + (folder / "screen.txt").string() + "> <F0>";
  for (auto _ : state) {
    ProgramReset();
    if (!MachineReset(setup) || !StartHeadless(script, nullptr)) {
      state.SkipWithError("the machine did not start");
      break;
    }
    Timing.Inner = Host;
    Timing.Rung = false;
    Host.WaitInput = TimedWait;
    Host.Bell = TimedBell;
    RunHeadlessProgram(ProgramEntry);
    if (!Timing.Rung) {
      state.SkipWithError("the picture did not end with the bell");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Timing.BellAt - Timing.KeyAt).count());
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_DrawKeyToBell640x480)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
