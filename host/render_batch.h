// What a --render run goes through, apart from rendering: the pictures to render (the
// walk, this shard's share, what --resume finds done), each outcome into the manifest as
// it comes, and the contact sheet at the end. The work loop asks for the next picture and
// hands back each result; nothing of a picture stays here once recorded.
#pragma once

#include <cstdint>
#include <string>

#include "host/options.h"
#include "host/render.h"
#include "host/render_manifest.h"
#include "host/render_walk.h"

class RenderBatch {
 public:
  explicit RenderBatch(const HostOptions& options);
  ~RenderBatch();
  RenderBatch(const RenderBatch&) = delete;
  RenderBatch& operator=(const RenderBatch&) = delete;

  // The output folder made and opened (host/output_folder.h), the manifest begun (kept and checked
  // with --resume), the pictures counted. False with the reason.
  bool Start(std::string* error);
  // The next picture to render, with its result's names filled in; false at the end.
  bool Next(RenderItem& item);
  // A finished picture: its outputs' sizes looked up, its line appended. False with the
  // reason when the manifest cannot be written.
  bool Record(RenderResult& r, std::string* error);
  // The contact sheet from the manifest (not for a shard: --render-index makes the sheet of
  // them all). sheet: its path, empty for a shard. False with the reason.
  bool Finish(std::string& sheet, std::string* error);

  int Folder() const { return DirFd; }       // the output folder's descriptor
  size_t ToRender() const { return Total; }  // pictures Next gives in all
  size_t Resumed() const { return Skipped; }
  size_t ResumedRefused() const { return SkippedRefused; }

 private:
  bool Wanted(const RenderItem& item);
  const HostOptions& Options;
  int DirFd = -1;
  ManifestFile Manifest;
  DoneTable Finished;  // --resume: by output name
  RenderWalk* Walk = nullptr;
  size_t Total = 0, Skipped = 0, SkippedRefused = 0;
};

// A picture's result before it is rendered: its names from the walk; the file holding
// standard input's picture (stdinPicture) is named "-", as the command line gave it.
RenderResult RenderResultOf(const RenderItem& item, const std::string& stdinPicture = "");
