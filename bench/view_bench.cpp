// A view against other GIF decoders, side by side on the same generated pictures:
//  view/NAME      the whole view path on the stand-in machine, from the file's bytes to the
//                 last pixel in the planes, the size questions answered by the benchmark;
//  headless/NAME  the same view in the headless front-end's session, its key script and
//                 its poll hook at every code, as scripts, tests and --render run it;
//  giflib/NAME    DGifSlurp of the same bytes from memory;
//  stb/NAME       stb_image's GIF decoder of the same bytes from memory;
//  wuffs/NAME     Wuffs' GIF decoder to indexed pixels (only when built with its source).
// Only the pixels the viewer decodes count (its code store ends a large picture early):
// the decoders are given the rows holding them. Counters: ns_per_px, and for the view
// and the headless session x_giflib, x_stb and x_wuffs, its time per pixel over theirs.
// A table by picture class follows.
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
#include "host/headless.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

#if PICTORA_WUFFS
#include "bench/wuffs/wuffs_gif.h"
#endif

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

enum Decoder { ViewPath, HeadlessPath, Giflib, Stb, Wuffs, DecoderCount };
constexpr const char* DecoderNames[DecoderCount] = {"view", "headless", "giflib", "stb", "wuffs"};
constexpr bool WuffsBuilt = PICTORA_WUFFS != 0;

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
  bool Headless;
  void (*HeadlessWait)();  // the headless front-end's own
  double Nanoseconds;
} Run;

// In the headless session the script plays the answers; the key after the bell is given
// here, so the script's capture behind the answers (what a real script holds there) is
// never fired and the poll hook sees a session waiting for it.
void BenchHeadlessWait() {
  if (Keys.Next < Keys.Answers->size()) {
    ++Keys.Next;
    Run.HeadlessWait();
  } else {
    BenchWaitInput();
  }
}

std::string HeadlessScript(const BenchPicture& picture) {
  return picture.Answers + "<text:/dev/null>";
}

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
  const std::string script = HeadlessScript(*Run.Picture);
  for (auto _ : *Run.State) {
    Keys = ViewKeys{&Run.Picture->Answers, 0, false};
    std::string error;
    if (Run.Headless && !LoadKeyScript(Headless.Player, script, &error)) Keys.Missing = true;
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

void BM_View(benchmark::State& state, size_t index, Decoder path) {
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
  Run = ViewRun{&state, &picture, index, path == HeadlessPath, nullptr, 0};
  if (Run.Headless) {
    std::string scriptError;
    if (!StartHeadless(HeadlessScript(picture), &scriptError)) {
      state.SkipWithError(scriptError.c_str());
      return;
    }
    Run.HeadlessWait = Host.WaitInput;
    Host.WaitInput = BenchHeadlessWait;
  } else {
    Host = HostLink{BenchWaitInput, nullptr, nullptr};
  }
  const int code = RunProgram(ViewEntry);
  Host = HostLink{};
  if (code != 0 || Keys.Missing || Keys.Next != picture.Answers.size() + 1) {
    state.SkipWithError("the view did not end on its own with the keys given");
    return;
  }
  const double pixels = double(picture.ViewerPixels);
  const double nsPerPixel = Run.Nanoseconds / double(state.iterations()) / pixels;
  Measured[path][index] = nsPerPixel;
  state.counters["ns_per_px"] = nsPerPixel;
  state.counters["pixels"] = pixels;
  for (Decoder d : {Giflib, Stb, Wuffs})
    if (Measured[d].count(index))
      state.counters[std::string("x_") + DecoderNames[d]] = nsPerPixel / Measured[d][index];
  if (path == HeadlessPath && Measured[ViewPath].count(index))
    state.counters["x_view"] = nsPerPixel / Measured[ViewPath][index];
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

// Wuffs decodes into memory its caller gives: a palette, then a byte a pixel.
std::vector<uint8_t> WuffsOutput;

bool WuffsDecode([[maybe_unused]] const std::vector<uint8_t>& bytes,
                 [[maybe_unused]] std::vector<uint8_t>* pixels = nullptr) {
#if PICTORA_WUFFS
  if (!WuffsDecodeGif(bytes.data(), bytes.size(), WuffsOutput.data(), WuffsOutput.size()))
    return false;
  benchmark::DoNotOptimize(WuffsOutput[1024]);
  if (pixels) pixels->assign(WuffsOutput.begin() + 1024, WuffsOutput.end());
  return true;
#else
  return false;
#endif
}

bool ReferenceDecode(Decoder decoder, const std::vector<uint8_t>& bytes) {
  switch (decoder) {
    case Giflib: return GiflibDecode(bytes);
    case Stb: return StbDecode(bytes);
    case Wuffs: return WuffsDecode(bytes);
    default: return false;
  }
}

void BM_Reference(benchmark::State& state, size_t index, Decoder decoder) {
  const BenchPicture& picture = Pictures[index];
  double total = 0;
  if (decoder == Wuffs) WuffsOutput.assign(1024 + size_t(picture.Width) * picture.PrefixHeight, 0);
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = ReferenceDecode(decoder, picture.Prefix);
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
    if (WuffsBuilt) {
      std::vector<uint8_t> gifPrefix, wuffsPrefix;
      WuffsOutput.assign(1024 + size_t(p.Width) * p.PrefixHeight, 0);
      if (!GiflibDecode(p.Prefix, &gifPrefix) || !WuffsDecode(p.Prefix, &wuffsPrefix) ||
          gifPrefix != wuffsPrefix) {
        std::fprintf(stderr, "pictora_bench: wuffs and giflib differ on %s\n", p.Name.c_str());
        return false;
      }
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
    for (Decoder d : {Giflib, Stb, Wuffs}) {
      if (d == Wuffs && !WuffsBuilt) continue;
      benchmark::RegisterBenchmark((std::string(DecoderNames[d]) + "/" + name).c_str(),
                                   [i, d](benchmark::State& s) { BM_Reference(s, i, d); })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
    for (Decoder d : {ViewPath, HeadlessPath})
      benchmark::RegisterBenchmark((std::string(DecoderNames[d]) + "/" + name).c_str(),
                                   [i, d](benchmark::State& s) { BM_View(s, i, d); })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
  }
}

// Geometric means over the pictures of each class that every decoder ran: ns per pixel,
// then the ratios the goals are stated in.
void PrintSummary() {
  struct Class {
    const char* Name;
    PictureKind Kind;
    bool (*Takes)(const BenchPicture&);
  };
  const auto any = [](const BenchPicture&) { return true; };
  const Class classes[] = {
      {"dithered 2/16", PictureKind::Dithered, [](const BenchPicture& p) { return p.Bits < 8; }},
      {"dithered 256", PictureKind::Dithered, [](const BenchPicture& p) { return p.Bits == 8; }},
      {"flat", PictureKind::Flat, any},
      {"noise", PictureKind::Noise, any}};
  std::vector<Decoder> shown = {ViewPath, HeadlessPath, Giflib, Stb};
  if (WuffsBuilt) shown.push_back(Wuffs);
  struct Ratio {
    const char* Name;
    Decoder Of, Over;
  };
  std::vector<Ratio> ratios = {{"view/giflib", ViewPath, Giflib},
                               {"headless/giflib", HeadlessPath, Giflib},
                               {"headless/view", HeadlessPath, ViewPath},
                               {"view/stb", ViewPath, Stb}};
  if (WuffsBuilt) {
    ratios.push_back({"view/wuffs", ViewPath, Wuffs});
    ratios.push_back({"headless/wuffs", HeadlessPath, Wuffs});
  }
  bool header = false;
  for (const Class& c : classes) {
    double logs[DecoderCount] = {};
    std::vector<double> ratioLogs(ratios.size(), 0.0);
    int n = 0;
    for (size_t i = 0; i < Pictures.size(); ++i) {
      if (Pictures[i].Kind != c.Kind || !c.Takes(Pictures[i])) continue;
      bool all = true;
      for (Decoder d : shown) all = all && Measured[d].count(i);
      if (!all) continue;
      for (Decoder d : shown) logs[d] += std::log(Measured[d][i]);
      for (size_t r = 0; r < ratios.size(); ++r)
        ratioLogs[r] += std::log(Measured[ratios[r].Of][i] / Measured[ratios[r].Over][i]);
      ++n;
    }
    if (n == 0) continue;
    if (!header) {
      std::printf("\n| class | pictures |");
      for (Decoder d : shown) std::printf(" %s ns/px |", DecoderNames[d]);
      for (const Ratio& r : ratios) std::printf(" %s |", r.Name);
      std::printf("\n|---|---:|");
      for (size_t k = 0; k < shown.size() + ratios.size(); ++k) std::printf("---:|");
      std::printf("\n");
      header = true;
    }
    std::printf("| %s | %d |", c.Name, n);
    for (Decoder d : shown) std::printf(" %.2f |", std::exp(logs[d] / n));
    for (size_t r = 0; r < ratios.size(); ++r) std::printf(" %.2f |", std::exp(ratioLogs[r] / n));
    std::printf("\n");
  }
  for (size_t i = 0; i < Pictures.size(); ++i) {
    if (Pictures[i].Kind != PictureKind::Tiny) continue;
    bool first = true;
    for (Decoder d : shown)
      if (Measured[d].count(i)) {
        std::printf(first ? "\nfixed cost of a view (1 x 1): %s %.2f us" : ", %s %.2f us",
                    DecoderNames[d], Measured[d][i] / 1000);
        first = false;
      }
    if (!first) std::printf("\n");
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
