// A run maps only what it uses: a headless one libc alone. SDL and what hangs off it come
// with the window's module only, libchafa and GLib with the terminal's, libpng with a capture of
// the exact display, libdeflate with a 4:3 one, nettle with the batch. Where one of those libraries
// cannot be loaded, what needs it fails with a message and the host's exit status; nothing else
// notices.
#include "host/libraries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/report.h"
#include "platform/machine.h"
#include "support/batch_run.h"
#include "support/files.h"

namespace {

// Every object the dynamic linker mapped for a headless run of keys in a folder of its own.
std::string MappedBy(const std::string& keys) {
  const std::filesystem::path dir = MakeScratchFolder("pictora-libs-");
  // The dynamic linker names every object it maps, one file per process.
  const std::string command = "cd '" + dir.string() + "' && LD_DEBUG=files LD_DEBUG_OUTPUT='" +
                              (dir / "ld").string() + "' timeout 20 '" + PICTORA_BINARY +
                              "' --headless --keys '" + keys + "' </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0) << keys << ": " << ReadWholeFile(dir / "err.txt");
  std::string mapped;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    mapped += ReadWholeFile(entry.path());
  }
  EXPECT_NE(mapped.find("libc.so"), std::string::npos) << "no trace of the dynamic linker";
  std::filesystem::remove_all(dir);
  return mapped;
}

TEST(HostLibraries, HeadlessRunLoadsNoDesktopLibraryAndNoCaptureLibrary) {
  const std::string mapped = MappedBy("<F0>");
  for (const char* library : {"libSDL2", "libX11", "libwayland", "libGL", "libasound", "libpulse",
                              "libdbus", "pictora-window", "libchafa", "libglib",
                              "pictora-terminal", "libpng", "libz.so", "libdeflate", "libnettle"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library << " was mapped";
  // Nor libm, which the program calls nothing of; a shared C++ run-time (the sanitizers'
  // builds) brings it.
  if (mapped.find("libstdc++") == std::string::npos) {
    EXPECT_EQ(mapped.find("libm.so"), std::string::npos) << "libm was mapped";
  }
}

TEST(HostLibraries, EachCaptureLoadsWhatItUses) {
  struct Case {
    const char* Keys;
    std::vector<const char*> Mapped, NotMapped;
  };
  for (const Case& c : {Case{"<shot:s.png><F0>", {PngLibraryFile}, {"libdeflate", "libnettle"}},
                        Case{"<view:v.png><F0>", {DeflateLibraryFile}, {"libpng", "libnettle"}}}) {
    const std::string mapped = MappedBy(c.Keys);
    for (const char* library : c.Mapped)
      EXPECT_NE(mapped.find(library), std::string::npos) << c.Keys << ": " << library;
    for (const char* library : c.NotMapped)
      EXPECT_EQ(mapped.find(library), std::string::npos) << c.Keys << ": " << library;
  }
}

// A run with the test hook making the named libraries unloadable.
BatchRun RunWithout(const char* libraries, const std::filesystem::path& dir,
                    const std::vector<std::string>& args) {
  setenv("PICTORA_TEST_UNLOADABLE", libraries, 1);
  BatchRun run = RunPictora(dir, args, 60);
  unsetenv("PICTORA_TEST_UNLOADABLE");
  return run;
}

struct MissingCase {
  const char* Name;
  const char* Libraries;          // made unloadable
  std::vector<std::string> Args;  // run in a scratch folder
  int ExitCode;
  const char* Said;     // on standard error; empty: nothing
  const char* Written;  // a file that is there afterwards; empty: none
  const char* Absent;   // a file or folder that is not
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.Name; }

class MissingLibrary : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLibrary, FailsWhatNeedsItWithAMessage) {
  const MissingCase& c = GetParam();
  const std::filesystem::path dir = MakeScratchFolder("pictora-missing-");
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> args = c.Args;
  for (std::string& a : args)
    if (a == "SAMPLES") a = Samples();
  const BatchRun run = RunWithout(c.Libraries, dir, args);
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  if (*c.Said) {
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    // One line of the host's own, not a crash or the linker's complaint alone.
    EXPECT_EQ(run.Err.rfind("pictora: ", 0), 0u) << run.Err;
  }
  if (*c.Written) {
    EXPECT_TRUE(std::filesystem::exists(dir / c.Written)) << c.Written;
  }
  if (*c.Absent) {
    EXPECT_FALSE(std::filesystem::exists(dir / c.Absent)) << c.Absent;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    HostLibraries, MissingLibrary,
    ::testing::Values(
        MissingCase{"ViewCapture",
                    "libdeflate.so.0",
                    {"--headless", "SAMPLES", "--keys", "<view:v.png><text:t.txt><F0>"},
                    1,
                    "/v.png: /dev/null/libdeflate.so.0: cannot open shared object file",
                    "t.txt",
                    "v.png"},
        MissingCase{"DisplayCapture",
                    "libpng16.so.16",
                    {"--headless", "SAMPLES", "--keys", "<shot:s.png><view:v.png><text:t.txt><F0>"},
                    1,
                    "/s.png: /dev/null/libpng16.so.16: cannot open shared object file",
                    "v.png",
                    "s.png"},
        // The text needs none of them; nor a run without captures.
        MissingCase{"TextCapture",
                    "libpng16.so.16:libdeflate.so.0:libnettle.so.8",
                    {"--headless", "SAMPLES", "--keys", "<text:t.txt><F0>"},
                    0,
                    "",
                    "t.txt",
                    ""},
        MissingCase{"RenderWithoutNettle",
                    "libnettle.so.8",
                    {"--render=out", "SAMPLES"},
                    HostExitFailure,
                    "pictora: cannot render: /dev/null/libnettle.so.8: cannot open",
                    "",
                    "out"},
        MissingCase{"RenderWithoutLibdeflate",
                    "libdeflate.so.0",
                    {"--render=out", "SAMPLES"},
                    HostExitFailure,
                    "pictora: cannot render: /dev/null/libdeflate.so.0: cannot open",
                    "",
                    "out"},
        MissingCase{"RenderWithoutLibpng",
                    "libpng16.so.16",
                    {"--render=out", "SAMPLES"},
                    HostExitFailure,
                    "pictora: cannot render: /dev/null/libpng16.so.16: cannot open",
                    "",
                    "out"}),
    [](const auto& info) { return std::string(info.param.Name); });

// In this process: a screenshot (Alt+S) without either PNG library says so and leaves
// nothing; so does every encoder that needs the library.
TEST(HostLibraries, AScreenshotWithoutAPngLibraryFailsAndLeavesNothing) {
  ASSERT_TRUE(MachineReset(MachineSetup{}));
  const std::filesystem::path dir = MakeScratchFolder("pictora-missing-");
  for (const char* library : {PngLibraryFile, DeflateLibraryFile}) {
    setenv("PICTORA_TEST_UNLOADABLE", library, 1);
    Libraries = LibrariesState{};
    SavedScreenshots saved;
    std::string error;
    EXPECT_FALSE(SaveScreenshots(dir.string(), saved, &error));
    EXPECT_NE(error.find(library), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << library;
    const bool png = library == PngLibraryFile;
    EXPECT_EQ(EncodeDisplayPng().empty(), png) << library;
    EXPECT_EQ(EncodeViewPng().empty(), !png) << library;
    // Asked again, the same answer, without trying again.
    std::string why;
    EXPECT_EQ(png ? static_cast<const void*>(Png(&why)) : Deflate(&why), nullptr);
    EXPECT_EQ(why, png ? Libraries.Png.Failure : Libraries.Deflate.Failure);
  }
  unsetenv("PICTORA_TEST_UNLOADABLE");
  Libraries = LibrariesState{};
  SavedScreenshots saved;
  EXPECT_TRUE(SaveScreenshots(dir.string(), saved));
  std::filesystem::remove_all(dir);
}

}  // namespace
