// Captures: the exact display and the 4:3 picture of three screens (the file list, a
// doubled 320 x 200 picture, a 640 x 480 one on the interlaced display), encoded to PNG.
// The sizes come out as counters.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host/capture.h"
#include "host/headless.h"
#include "platform/machine.h"
#include "viewer/viewer.h"

namespace {

// Leaves the machine showing what keys lead to in the samples folder: the script ends
// with a user break while the screen still shows it.
void ShowScreen(const std::string& keys) {
  const std::string samples = std::string(PICTORA_SOURCE_DIR) + "/samples";
  MachineSetup setup;
  setup.Drives = {{'C', samples}};
  setup.WorkingDirectory = samples;
  ProgramReset();
  RunSession(setup, keys);
}

template <std::vector<uint8_t> (*Encode)()>
void Capture(benchmark::State& state, const char* keys) {
  ShowScreen(keys);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> png = Encode();
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = double(bytes);
}

std::vector<uint8_t> Display() { return EncodeDisplayPng(); }
std::vector<uint8_t> View() { return EncodeViewPng(); }

constexpr const char* List = "";
constexpr const char* Doubled = "<Right><Right><Right><Enter>";  // sunset.gif, 320 x 200
constexpr const char* Interlaced = "<Right><Enter>y";            // rings.gif, 640 x 480

void BM_ShotList(benchmark::State& s) { Capture<Display>(s, List); }
void BM_ShotDoubled(benchmark::State& s) { Capture<Display>(s, Doubled); }
void BM_ShotInterlaced(benchmark::State& s) { Capture<Display>(s, Interlaced); }
void BM_ViewList(benchmark::State& s) { Capture<View>(s, List); }
void BM_ViewDoubled(benchmark::State& s) { Capture<View>(s, Doubled); }
void BM_ViewInterlaced(benchmark::State& s) { Capture<View>(s, Interlaced); }

BENCHMARK(BM_ShotList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShotDoubled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShotInterlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewDoubled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewInterlaced)->Unit(benchmark::kMillisecond);

}  // namespace
