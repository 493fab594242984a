// A view against two GIF decoders, side by side on the same generated pictures:
//  view/NAME    the whole view path on the stand-in machine, from the file's bytes to the
//               last pixel in the planes, the size questions answered by the benchmark;
//  giflib/NAME  DGifSlurp of the same bytes from memory;
//  stb/NAME     stb_image's GIF decoder of the same bytes from memory.
// Only the pixels the viewer decodes count (its code store ends a large picture early):
// the decoders are given the rows holding them. Counters: ns_per_px, and for the view
// x_giflib and x_stb, its time per pixel over theirs. A table by picture class follows.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb_image.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_pictures.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

namespace {

// The thread's own processor time: on a shared machine, time the thread spends waiting for
// a core would otherwise count against whichever decoder ran then.
struct Clock {
  using time_point = std::chrono::duration<double, std::nano>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(double(t.tv_sec) * 1e9 + double(t.tv_nsec));
  }
};

enum Decoder { ViewPath, Giflib, Stb, DecoderCount };
constexpr const char* DecoderNames[DecoderCount] = {"view", "giflib", "stb"};

std::vector<BenchPicture> Pictures;
std::filesystem::path Folder;
// ns per pixel of each decoder's last run, by picture index.
std::map<size_t, double> Measured[DecoderCount];

// Each picture alone in a folder of its own, so that opening it lists one name.
std::filesystem::path PictureFolder(size_t index) { return Folder / std::to_string(index); }
std::string DosFileName(size_t) { return "PICTURE.GIF"; }

// ---- The view path ----

// The keys of one view: the answers, then the key after the bell. Given only when the
// program waits for a key, so the key poll during decoding finds none.
struct ViewKeys {
  const std::string* Answers;
  size_t Next;
  bool Missing;  // the program wanted a key the view should not need
} Keys;

void BenchWaitInput() {
  if (Keys.Next < Keys.Answers->size()) {
    KeyboardPush(uint8_t((*Keys.Answers)[Keys.Next++]));
  } else if (Keys.Next == Keys.Answers->size()) {
    ++Keys.Next;
    KeyboardPush(' ');
  } else {
    Keys.Missing = true;  // a break ends the program
  }
}

struct ViewRun {
  benchmark::State* State;
  const BenchPicture* Picture;
  size_t Index;
  double Nanoseconds;
} Run;

void ViewEntry() {
  InitConsole();
  OpenGraphics();
  const std::string name = DosFileName(Run.Index);
  FileName& entry = Viewer.FileNameTable[0];
  entry.Length = uint8_t(name.size());
  std::memcpy(entry.Text, name.data(), name.size());
  Viewer.FileCount = 1;
  Viewer.SelectedIndex = 0;
  double total = 0;
  for (auto _ : *Run.State) {
    Keys = ViewKeys{&Run.Picture->Answers, 0, false};
    const auto start = Clock::now();
    ViewFile();
    const auto stop = Clock::now();
    const double ns = (stop - start).count();
    Run.State->SetIterationTime(ns * 1e-9);
    total += ns;
    // Back to the normal display as the view command leaves it, outside the time.
    LeaveInterlacedView();
  }
  Run.Nanoseconds = total;
}

void BM_View(benchmark::State& state, size_t index) {
  const BenchPicture& picture = Pictures[index];
  MachineSetup setup;
  setup.Drives = {{'C', PictureFolder(index).string()}};
  setup.WorkingDirectory = PictureFolder(index).string();
  std::string error;
  if (!MachineReset(setup, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ProgramReset();
  Host = HostLink{BenchWaitInput, nullptr, nullptr};
  Run = ViewRun{&state, &picture, index, 0};
  const int code = RunProgram(ViewEntry);
  Host = HostLink{};
  if (code != 0 || Keys.Missing || Keys.Next != picture.Answers.size() + 1) {
    state.SkipWithError("the view did not end on its own with the keys given");
    return;
  }
  const double pixels = double(picture.ViewerPixels);
  const double nsPerPixel = Run.Nanoseconds / double(state.iterations()) / pixels;
  Measured[ViewPath][index] = nsPerPixel;
  state.counters["ns_per_px"] = nsPerPixel;
  state.counters["pixels"] = pixels;
  if (Measured[Giflib].count(index))
    state.counters["x_giflib"] = nsPerPixel / Measured[Giflib][index];
  if (Measured[Stb].count(index)) state.counters["x_stb"] = nsPerPixel / Measured[Stb][index];
}

// ---- The reference decoders ----

struct MemoryReader {
  const std::vector<uint8_t>* Bytes;
  size_t At;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const size_t n = std::min(size_t(wanted), reader->Bytes->size() - reader->At);
  std::memcpy(out, reader->Bytes->data() + reader->At, n);
  reader->At += n;
  return int(n);
}

bool GiflibDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* pixels = nullptr) {
  MemoryReader reader{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage& image = gif->SavedImages[0];
    benchmark::DoNotOptimize(image.RasterBits[0]);
    if (pixels)
      pixels->assign(image.RasterBits,
                     image.RasterBits + size_t(image.ImageDesc.Width) * image.ImageDesc.Height);
  }
  DGifCloseFile(gif, &error);
  return ok;
}

bool StbDecode(const std::vector<uint8_t>& bytes) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba =
      stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 0);
  if (rgba == nullptr) return false;
  benchmark::DoNotOptimize(rgba[0]);
  stbi_image_free(rgba);
  return true;
}

void BM_Reference(benchmark::State& state, size_t index, Decoder decoder) {
  const BenchPicture& picture = Pictures[index];
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = decoder == Giflib ? GiflibDecode(picture.Prefix) : StbDecode(picture.Prefix);
    const auto stop = Clock::now();
    if (!ok) {
      state.SkipWithError("the decoder refused the picture");
      return;
    }
    const double ns = (stop - start).count();
    state.SetIterationTime(ns * 1e-9);
    total += ns;
  }
  const double pixels = double(picture.Width) * picture.PrefixHeight;
  const double nsPerPixel = total / double(state.iterations()) / pixels;
  Measured[decoder][index] = nsPerPixel;
  state.counters["ns_per_px"] = nsPerPixel;
  state.counters["pixels"] = pixels;
}

// ---- Start and summary ----

// The encoder is checked against giflib before anything is timed: a picture that does not
// decode to its own pixels would time the wrong thing.
bool CheckPictures() {
  for (const BenchPicture& p : Pictures) {
    std::vector<uint8_t> decoded;
    if (!GiflibDecode(p.File, &decoded) || decoded.size() != size_t(p.Width) * p.Height) {
      std::fprintf(stderr, "pictora_bench: giflib refuses %s\n", p.Name.c_str());
      return false;
    }
  }
  return true;
}

bool WriteFiles() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pictora-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  Folder = pattern;
  for (size_t i = 0; i < Pictures.size(); ++i) {
    std::error_code ec;
    std::filesystem::create_directory(PictureFolder(i), ec);
    std::ofstream out(PictureFolder(i) / DosFileName(i), std::ios::binary);
    out.write(reinterpret_cast<const char*>(Pictures[i].File.data()),
              std::streamsize(Pictures[i].File.size()));
    if (!out) return false;
  }
  return true;
}

void RegisterAll() {
  for (size_t i = 0; i < Pictures.size(); ++i) {
    const std::string& name = Pictures[i].Name;
    // The references first, so that the view's ratios are of the same run.
    for (Decoder d : {Giflib, Stb})
      benchmark::RegisterBenchmark((std::string(DecoderNames[d]) + "/" + name).c_str(),
                                   [i, d](benchmark::State& s) { BM_Reference(s, i, d); })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("view/" + name).c_str(),
                                 [i](benchmark::State& s) { BM_View(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

// Geometric means over the pictures of each class that all three decoders ran.
void PrintSummary() {
  struct Class {
    const char* Name;
    PictureKind Kind;
  };
  const Class classes[] = {{"dithered", PictureKind::Dithered},
                           {"flat", PictureKind::Flat},
                           {"noise", PictureKind::Noise}};
  bool header = false;
  for (const Class& c : classes) {
    double logs[DecoderCount] = {}, logGif = 0, logStb = 0;
    int n = 0;
    for (size_t i = 0; i < Pictures.size(); ++i) {
      if (Pictures[i].Kind != c.Kind) continue;
      if (!Measured[ViewPath].count(i) || !Measured[Giflib].count(i) || !Measured[Stb].count(i))
        continue;
      for (int d = 0; d < DecoderCount; ++d) logs[d] += std::log(Measured[d][i]);
      logGif += std::log(Measured[ViewPath][i] / Measured[Giflib][i]);
      logStb += std::log(Measured[ViewPath][i] / Measured[Stb][i]);
      ++n;
    }
    if (n == 0) continue;
    if (!header) {
      std::printf(
          "\n| class | pictures | view ns/px | giflib ns/px | stb ns/px | view/giflib | "
          "view/stb |\n|---|---:|---:|---:|---:|---:|---:|\n");
      header = true;
    }
    std::printf("| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f |\n", c.Name, n,
                std::exp(logs[ViewPath] / n), std::exp(logs[Giflib] / n), std::exp(logs[Stb] / n),
                std::exp(logGif / n), std::exp(logStb / n));
  }
  for (size_t i = 0; i < Pictures.size(); ++i)
    if (Pictures[i].Kind == PictureKind::Tiny && Measured[ViewPath].count(i)) {
      std::printf("\nfixed cost of a view (1 x 1): %.2f us", Measured[ViewPath][i] / 1000);
      if (Measured[Giflib].count(i)) std::printf(", giflib %.2f us", Measured[Giflib][i] / 1000);
      if (Measured[Stb].count(i)) std::printf(", stb %.2f us", Measured[Stb][i] / 1000);
      std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
  Pictures = MakeBenchPictures();
  if (!CheckPictures()) return 1;
  if (!WriteFiles()) {
    std::fprintf(stderr, "pictora_bench: cannot write the pictures into a scratch folder\n");
    return 1;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  int status = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    status = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
  }
  std::error_code ignored;
  std::filesystem::remove_all(Folder, ignored);
  return status;
}
