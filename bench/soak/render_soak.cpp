// The batch's reused worker over many views: render_soak [VIEWS [FOLDER...]] renders the
// GIF files of the folders (the real corpus and the samples unless told) round and round
// in this one process, exactly as a worker does (RenderOnePicture: the machine and the
// program reset between pictures, both captures written), and reports the peak resident
// memory at 1,000 views and at the end, and the open descriptors before and after.
// It exits 1 when a descriptor is left open or a picture that rendered before fails.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/output_folder.h"
#include "host/render.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

// "VmHWM" or "VmRSS" of /proc/self/status, in kB.
long StatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// The open descriptors and what each is, the listing's own left out.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind("/proc/", 0) != 0 || target.find("/fd") == std::string::npos)
      open.push_back(entry.path().filename().string() + " " + target);
  }
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  const long views = argc > 1 ? std::atol(argv[1]) : 100000;
  std::vector<std::string> folders;
  for (int i = 2; i < argc; ++i) folders.push_back(argv[i]);
  if (folders.empty())
    folders = {std::string(PICTORA_CORPUS_DIR) + "/real",
               std::string(PICTORA_SOURCE_DIR) + "/samples"};
  std::vector<std::string> files;
  for (const RenderItem& item : RenderItems(folders, false)) files.push_back(item.Path);
  std::string scratch = (fs::temp_directory_path() / "pictora-soak-XXXXXX").string();
  if (files.empty() || !mkdtemp(scratch.data())) {
    std::fprintf(stderr, "render_soak: no pictures, or no scratch folder\n");
    return 1;
  }
  const std::string outDir = scratch + "/out", drive = scratch + "/drive";
  fs::create_directories(drive);
  const int outFolder = OpenOutputFolder(outDir);
  const std::vector<std::string> descriptorsBefore = OpenDescriptors();
  std::vector<int> firstStatus(files.size(), -1);
  long changed = 0, counts[3] = {};
  for (long view = 1; view <= views; ++view) {
    const size_t i = size_t(view - 1) % files.size();
    // One pair of outputs, written over and over: the disk stays as small as one picture.
    const RenderResult r =
        RenderOnePicture(files[i], outFolder, outDir, "soak", "", drive, MachineSetup{});
    ++counts[int(r.Status)];
    if (firstStatus[i] < 0) firstStatus[i] = int(r.Status);
    if (firstStatus[i] != int(r.Status)) ++changed;
    if (view == 1000 || view == views)
      std::printf("%ld views: peak RSS %ld kB, RSS %ld kB, %zu descriptors open (%zu before)\n",
                  view, StatusKb("VmHWM"), StatusKb("VmRSS"), OpenDescriptors().size(),
                  descriptorsBefore.size());
  }
  // The machine keeps its drive's folder open until it is reset again: that one is the
  // machine's, held for the next view, not left behind by one.
  std::vector<std::string> descriptorsAfter = OpenDescriptors();
  std::erase_if(descriptorsAfter, [&](const std::string& d) {
    return d.substr(d.find(' ') + 1) == fs::canonical(drive).string();
  });
  for (const std::string& d : descriptorsAfter)
    if (std::find(descriptorsBefore.begin(), descriptorsBefore.end(), d) == descriptorsBefore.end())
      std::printf("left open: %s\n", d.c_str());
  std::printf(
      "%ld views of %zu pictures: rendered %ld, refused %ld, failed %ld; %ld outcomes "
      "differed from the picture's first\n",
      views, files.size(), counts[0], counts[1], counts[2], changed);
  close(outFolder);
  fs::remove_all(scratch);
  return descriptorsAfter == descriptorsBefore && changed == 0 ? 0 : 1;
}
