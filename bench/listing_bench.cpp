// A folder of 100,000 long names that share a prefix, so that every one needs an alias:
// the first listing (reading the folder and naming every entry), a listing kept since
// (the folder unchanged), and the file list drawn again over it, as after every picture
// and every F5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

constexpr int NameCount = 100000;

// Made once for the whole run and left to settle, so a kept listing is trusted.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base)) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "pictora-bench-list-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    for (int i = 0; i < NameCount; ++i) {
      const std::string name = pattern + "/holiday picture " + std::to_string(i) + ".gif";
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(DefaultListingSettleSeconds + 1));
    return std::filesystem::path(pattern);
  }();
  // Registered after the path is made, so it runs before the path is destroyed.
  static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(Folder()); }) == 0;
  (void)removedAtExit;
  return folder;
}

void StartIn(const std::filesystem::path& folder) {
  MachineSetup setup;
  setup.Drives = {{'C', folder.string()}};
  setup.WorkingDirectory = folder.string();
  if (!MachineReset(setup)) std::abort();
}

size_t ListRoot() {
  const DosDrive& drive = Dos.Drives.at('C');
  return ListDosFolder(drive, "", drive.Root.Get()).size();
}

void BM_ListFolderFirstTime(benchmark::State& state) {
  StartIn(Folder());
  for (auto _ : state) {
    Dos.Listings.clear();
    benchmark::DoNotOptimize(ListRoot());
  }
  state.counters["names"] = double(ListRoot());
}

void BM_ListFolderKept(benchmark::State& state) {
  StartIn(Folder());
  ListRoot();
  const uint64_t reads = Dos.FolderReads;
  for (auto _ : state) benchmark::DoNotOptimize(ListRoot());
  if (Dos.FolderReads != reads) state.SkipWithError("the folder was read again");
}

// The program itself: started (the first listing), then the list refreshed (scan, sort,
// grid, command bar) as many times as the benchmark asks, each timed on its own.
benchmark::State* Refreshing;
void RefreshLoop() {
  InitConsole();
  OpenGraphics();
  RefreshFileList();
  for (auto _ : *Refreshing) {
    const auto start = std::chrono::steady_clock::now();
    RefreshFileList();
    Refreshing->SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_FileListDrawnAgain(benchmark::State& state) {
  StartIn(Folder());
  ProgramReset();
  Refreshing = &state;
  RunProgram(RefreshLoop);
  Refreshing = nullptr;
  state.counters["shown"] = double(Viewer.FileCount);
}

BENCHMARK(BM_ListFolderFirstTime)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListFolderKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileListDrawnAgain)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
