// Cost of one pixel on the drawing path: PlotPoint's clip test, address and the
// read-modify-write of the three planes.
#include <benchmark/benchmark.h>

#include "graphics/graphics.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace {

void StartGraphics() {
  MachineReset(MachineSetup{.Drives = {{'C', "/"}}, .WorkingDirectory = "/"});
  GraphicsReset();
  PortOut(VideoControlPort, 0x78);
  // The corners match the 640 by 225 loop of the whole-screen benchmark, so none of its points is
  // clipped.
  DefineClipWindow(0, 0, 639, 224, true);
}

void BM_PlotPointWholeScreen(benchmark::State& state) {
  StartGraphics();
  uint8_t colour = 0;
  for (auto _ : state) {
    // Adding colour gives each pixel a new value on every pass; its wrap at 256 keeps the cycle of
    // 8 unbroken.
    for (int16_t y = 0; y < 225; ++y)
      for (int16_t x = 0; x < 640; ++x) PlotPoint(x, y, uint8_t(colour + x) & 7);
    ++colour;
    benchmark::ClobberMemory();
  }
  // Inverting the rate turns pixels per unit of time into time per pixel, over 144,000 pixels a
  // pass.
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(state.iterations()) * 640 * 225,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlotPointWholeScreen);

void BM_PlotPointClipped(benchmark::State& state) {
  StartGraphics();
  for (auto _ : state) {
    // These points lie right of and below the window, so this times refusal, not drawing.
    for (int16_t x = 640; x < 1280; ++x) PlotPoint(x, 300, 7);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      double(state.iterations()) * 640, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlotPointClipped);

}  // namespace
