// A headless run maps no desktop library: SDL and what hangs off it come with the
// window's module only, libchafa and GLib with the terminal's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"

namespace {

TEST(HostLibraries, HeadlessRunLoadsNoDesktopLibrary) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pictora-libs-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  // The dynamic linker names every object it maps, one file per process.
  const std::string command = "cd '" + dir.string() + "' && LD_DEBUG=files LD_DEBUG_OUTPUT='" +
                              (dir / "ld").string() + "' timeout 20 '" + PICTORA_BINARY +
                              "' --headless --keys '<F0>' </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string mapped;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    mapped += ReadWholeFile(entry.path());
  }
  EXPECT_NE(mapped.find("libc.so"), std::string::npos) << "no trace of the dynamic linker";
  for (const char* library :
       {"libSDL2", "libX11", "libwayland", "libGL", "libasound", "libpulse", "libdbus",
        "pictora-window", "libchafa", "libglib", "pictora-terminal"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library << " was mapped";
  std::filesystem::remove_all(dir);
}

}  // namespace
