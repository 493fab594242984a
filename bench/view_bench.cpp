// Drawing a picture: a whole view of a generated sample, headless, in ns per pixel.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/headless.h"
#include "platform/machine.h"
#include "viewer/viewer.h"

namespace {

// One view of samples/NAME with the given answers; the key after the capture is the bell's.
void ViewSample(benchmark::State& state, const char* name, const char* answers, double pixels) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pictora-bench-" + std::string(name));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(PICTORA_SOURCE_DIR) / "samples" / name,
                             folder / name, std::filesystem::copy_options::overwrite_existing);
  MachineSetup setup;
  setup.Drives = {{'C', folder.string()}};
  setup.WorkingDirectory = folder.string();
  const std::string script = std::string("<Enter>") + answers + "<text:/dev/null> <F0>";
  for (auto _ : state) {
    ProgramReset();
    benchmark::DoNotOptimize(RunSession(setup, script));
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::filesystem::remove_all(folder);
}

void BM_ViewDoubled320x200(benchmark::State& s) { ViewSample(s, "sunset.gif", "", 320 * 200); }
void BM_ViewInterlaced640x480(benchmark::State& s) { ViewSample(s, "rings.gif", "y", 640 * 480); }
void BM_ViewSqueezed800x200(benchmark::State& s) { ViewSample(s, "skyline.gif", "y", 800 * 200); }

BENCHMARK(BM_ViewDoubled320x200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewInterlaced640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewSqueezed800x200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
