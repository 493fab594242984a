// Opening and closing a picture through DOS against the host's own open and close of the
// same file, in one run (BM_DosOpen/CASE): each case times OpenRecordFile +
// CloseRecordFile, and its counter x_host is that time over a plain open(2) + close(2) of
// the file's host path, measured in the same iterations. Cases: one name in a folder just
// made (as a view benchmark's picture), the same folder left alone, an alias among 1,000
// names, and a file two folders down named by a whole DOS path.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace {

namespace fs = std::filesystem;

double ThreadNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

const fs::path& Base() {
  static const fs::path base = [] {
    fs::path tmp = "/dev/shm";
    if (!fs::is_directory(tmp)) tmp = fs::temp_directory_path();
    std::string pattern = (tmp / "pictora-bench-open-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path made(pattern);
    fs::create_directories(made / "one");
    std::ofstream(made / "one" / "PICTURE.GIF") << "GIF87a";
    fs::create_directories(made / "many");
    for (int i = 0; i < 1000; ++i)
      std::ofstream(made / "many" / ("holiday picture " + std::to_string(i) + ".gif")) << "GIF87a";
    fs::create_directories(made / "deep" / "pics" / "sub");
    std::ofstream(made / "deep" / "pics" / "sub" / "picture.gif") << "GIF87a";
    return made;
  }();
  static const bool removedAtExit = std::atexit([] { fs::remove_all(Base()); }) == 0;
  (void)removedAtExit;
  return base;
}

// Opens by 64 at a time, so the clock's own cost is spread thin: an iteration's time is
// that of 64 opens, and dos_ns and host_ns are per open.
constexpr int Batch = 64;

void BM_DosOpen(benchmark::State& state, const char* folder, const char* dosName,
                const char* hostName, bool settled) {
  const fs::path drive = Base() / folder;
  MachineSetup setup;
  setup.Drives = {{'C', drive.string()}};
  setup.WorkingDirectory = drive.string();
  std::string error;
  if (!MachineReset(setup, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (settled) Dos.ListingSettleSeconds = 0;  // as if the folder had been left alone a while
  // The program lists the folder before it opens a name from it.
  SearchRec rec{};
  StartDirSearch("*.*", 0, rec);
  const std::string hostPath = (drive / hostName).string();
  double dosTime = 0, hostTime = 0;
  for (auto _ : state) {
    const double start = ThreadNanoseconds();
    for (int i = 0; i < Batch; ++i) {
      RecordFile file{};
      OpenRecordFile(file, dosName, 64000);
      CloseRecordFile(file);
    }
    const double middle = ThreadNanoseconds();
    for (int i = 0; i < Batch; ++i) {
      const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(fd);
      ::close(fd);
    }
    const double stop = ThreadNanoseconds();
    dosTime += middle - start;
    hostTime += stop - middle;
    state.SetIterationTime((middle - start) * 1e-9);
  }
  if (TakeIoCode() != 0) state.SkipWithError("the DOS open failed");
  state.counters["dos_ns"] = dosTime / double(state.iterations() * Batch);
  state.counters["host_ns"] = hostTime / double(state.iterations() * Batch);
  state.counters["x_host"] = hostTime > 0 ? dosTime / hostTime : 0;
}

BENCHMARK_CAPTURE(BM_DosOpen, fresh_folder, "one", "PICTURE.GIF", "PICTURE.GIF", false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DosOpen, settled_folder, "one", "PICTURE.GIF", "PICTURE.GIF", true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DosOpen, alias_of_1000, "many", "HOLIDA~2.GIF", "holiday picture 1.gif", true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DosOpen, two_folders_down, "deep", "C:\\PICS\\SUB\\PICTURE.GIF",
                  "pics/sub/picture.gif", true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
