// Views one file, given as bytes, through the whole program headless: Enter on the only
// name in the list, yes to every question, a key at the end, F0.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/headless.h"
#include "platform/machine.h"
#include "viewer/viewer.h"

namespace {

// One folder for the whole fuzzing process, holding the one picture of each run.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pictora-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(Folder() / "pic.gif", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  MachineSetup setup;
  setup.Drives = {{'C', Folder().string()}};
  setup.WorkingDirectory = Folder().string();
  ProgramReset();
  // Keys left over, or missing, end the run through the headless front-end's breaks.
  RunSession(setup, "<Enter>yy <F0>");
  return 0;
}
