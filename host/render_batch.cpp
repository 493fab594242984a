/*
 * Carries one run from the command line's inputs to a manifest and, for an unsharded run, a
 * contact sheet. Start has to succeed first: it opens the folder and manifest, counts the work and
 * creates the walk that Next draws from. Next and the count share one filter, Wanted, so the total
 * matches what is handed out as long as the inputs stay unchanged meanwhile.
 */
#include "host/render_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/output_folder.h"
#include "host/render_sheet.h"

namespace fs = std::filesystem;

RenderResult RenderResultOf(const RenderItem& item, const std::string& stdinPicture) {
  RenderResult r;
  const bool piped = !stdinPicture.empty() && item.Path == stdinPicture && item.Folder.empty();
  r.Input = piped ? "-" : item.Path;
  r.Relative = piped ? "-" : item.Input;
  r.Folder = item.Folder;
  r.HostName = fs::path(item.Path).filename().string();
  r.Output = item.Output;
  return r;
}

RenderBatch::RenderBatch(const HostOptions& options) : Options(options) {}

RenderBatch::~RenderBatch() {
  delete Walk;
  CloseManifest(Manifest);
  if (DirFd >= 0) close(DirFd);
}

// Of a finished picture only the size is compared: one recorded at 5000 bytes and now 5200 is
// rendered again. One that can no longer be read by stat is wanted too, so it still gets a result.
bool RenderBatch::Wanted(const RenderItem& item) {
  if (Options.ShardCount > 0 && RenderShardOf(item.Input, Options.ShardCount) != Options.ShardIndex)
    return false;
  uint64_t inputBytes = 0;
  bool refused = false;
  if (!Finished.Find(item.Output, inputBytes, refused)) return true;
  struct stat st {};
  return stat(item.Path.c_str(), &st) != 0 || uint64_t(st.st_size) != inputBytes;
}

bool RenderBatch::Start(std::string* error) {
  const std::string& dir = Options.RenderDir;
  DirFd = OpenOutputFolder(dir, error);
  if (DirFd < 0) return false;
  const std::string name = ManifestName(Options.ShardIndex, Options.ShardCount);
  // Finished must be filled before the count below, since Wanted looks pictures up in it.
  if (Options.Resume && !ResumeManifest(DirFd, dir, name, Finished, error)) return false;
  if (!OpenManifest(DirFd, dir, name, Manifest, Options.Resume, error)) return false;
  // Counted first, for the progress line: the walk holds one listing a level, so walking
  // twice costs a second listing of each folder and nothing a picture.
  {
    RenderWalk count(Options.RenderInputs, Options.Recurse);
    for (RenderItem item; count.Next(item);) {
      if (Wanted(item)) {
        ++Total;
      } else {
        // Not wanted means done or another shard's. With 3 shards, shard 1 counts a picture of
        // shard 2 neither as to render nor as skipped.
        uint64_t inputBytes = 0;
        bool refused = false;
        if (Finished.Find(item.Output, inputBytes, refused) &&
            (Options.ShardCount == 0 ||
             RenderShardOf(item.Input, Options.ShardCount) == Options.ShardIndex)) {
          ++Skipped;
          if (refused) ++SkippedRefused;
        }
      }
    }
  }
  Walk = new RenderWalk(Options.RenderInputs, Options.Recurse);
  return true;
}

bool RenderBatch::Next(RenderItem& item) {
  while (Walk && Walk->Next(item))
    if (Wanted(item)) return true;
  return false;
}

// Sizes come from the disk, replacing whatever r held; a missing output or a symbolic link is left
// out.
bool RenderBatch::Record(RenderResult& r, std::string* error) {
  r.Outputs.clear();
  for (const char* suffix : {".png", "-4x3.png"}) {
    const std::string name = r.Output + suffix;
    struct stat st {};
    if (fstatat(DirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      r.Outputs.push_back({name, uint64_t(st.st_size)});
  }
  return AppendManifest(Manifest, ManifestLine(r), error);
}

bool RenderBatch::Finish(std::string& sheet, std::string* error) {
  CloseManifest(Manifest);
  sheet.clear();
  if (Options.ShardCount > 0) return true;
  if (!WriteContactSheet(DirFd, Options.RenderDir, {ManifestName(0, 0)}, nullptr, error))
    return false;
  sheet = (fs::path(Options.RenderDir) / "index.html").string();
  return true;
}
