// What the fuzz targets share: a scratch folder per process, checks that end the run as a
// finding, the machine started afresh for each input and the program run on it, the
// screen's text rows, and tiny pictures to put in folders.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/capture.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

// A broken promise of the program: reported, then the process aborts, which libFuzzer
// (and the replay driver, and CI) take as a finding.
#define FUZZ_CHECK(condition, what)                                                      \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

// A folder of its own for the whole process; in memory (/dev/shm) where there is one, as
// the targets write files at every run.
inline std::filesystem::path ScratchFolder(const char* name) {
  std::filesystem::path base = "/dev/shm";
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path();
  std::string pattern = (base / (std::string("pictora-") + name + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  char real[4096];
  if (!::realpath(pattern.c_str(), real)) std::abort();
  // Removed when the process ends normally; after a finding it stays, to be looked at.
  static std::vector<std::filesystem::path> made;
  made.push_back(real);
  if (made.size() == 1)
    std::atexit([] {
      std::error_code ignored;
      for (const auto& folder : made) std::filesystem::remove_all(folder, ignored);
    });
  return real;
}

// The machine afresh for one input: the drives (letter, host folder) and the folder it
// starts in. A machine that does not start is a finding: the targets' folders are sound.
inline void StartMachine(const std::vector<std::pair<char, std::filesystem::path>>& drives,
                         const std::filesystem::path& working) {
  MachineSetup setup;
  for (const auto& [letter, folder] : drives) setup.Drives.push_back({letter, folder.string()});
  setup.WorkingDirectory = working.string();
  FUZZ_CHECK(MachineReset(setup), "the machine starts");
}

// The whole program on the started machine, from its own reset to its end, the host's
// side played by the target's hooks. The exit code.
inline int RunWholeProgram(void (*waitInput)(), void (*pollInput)()) {
  ProgramReset();
  Host = HostLink{waitInput, pollInput, nullptr};
  const int code = RunProgram(ProgramEntry);
  Host = HostLink{};
  return code;
}

inline void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

// Text row 1..25 of the screen, 80 characters (UTF-8 for the few non-ASCII glyphs).
inline std::string ScreenRow(int row) {
  const std::string text = CaptureText();
  size_t start = 0;
  for (int r = 1; r < row; ++r) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

inline bool ListShown() { return ScreenRow(4).rfind("GIF files in directory ", 0) == 0; }

// A GIF87a picture of width x height in four colours, every pixel its own 3-bit code
// behind a clear code every two pixels, so the code width never grows. Interlaced when
// asked (the rows' order changes nothing of the stream).
inline std::vector<uint8_t> TinyGif(uint16_t width, uint16_t height, bool interlaced = false) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
  auto word = [&](uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  word(width);
  word(height);
  out.insert(out.end(), {0x81, 0, 0});  // global table of 4 entries
  out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  out.push_back(0x2C);
  word(0);
  word(0);
  word(width);
  word(height);
  out.push_back(interlaced ? 0x40 : 0);
  out.push_back(2);  // code size: clear 4, end 5
  std::vector<uint8_t> codes;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      codes.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  const uint32_t pixels = uint32_t(width) * height;
  for (uint32_t i = 0; i < pixels; ++i) {
    if (i % 2 == 0) put(4);
    put((i / width + i) % 4);
  }
  put(5);
  if (bits > 0) codes.push_back(uint8_t(acc));
  for (size_t i = 0; i < codes.size(); i += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), codes.begin() + long(i), codes.begin() + long(i + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

}  // namespace fuzz
