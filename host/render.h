// The batch renderer: pictures viewed one by one, each on a machine of its own, exactly as
// the program shows them, written as the exact display and the 4:3 picture, with a
// contact sheet of them all.
//
// The machine's state is global, so pictures are rendered by worker processes forked from
// a host that has not started the machine; as many run at once as asked (--jobs, else one
// per core). A worker renders picture after picture, the machine and the program reset
// between them; after a picture that fails it ends and a fresh one takes its place, and
// one that crashes or takes too long fails that picture alone. For each picture the
// worker copies what the reader can take of it into a folder of its own as drive C (the
// program lists one name there) and plays the viewer: Enter on the list, an answer for
// each size question (--answers, else Enter), the captures when the view is over, a key,
// F0. A refused or broken file never stops the batch: the program's message is kept.
// Outputs are made only inside the output folder (host/output_folder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/render_walk.h"

enum class RenderStatus { Rendered, Refused, Failed };

struct RenderOutputFile {
  std::string Name;  // under the output folder
  uint64_t Bytes = 0;
};

struct RenderResult {
  std::string Input;     // as given (a FOLDER's files as FOLDER/a/b/NAME)
  std::string Relative;  // a FOLDER's file relative to it (a/b/NAME); a FILE as given
  std::string Folder;    // the FOLDER given; empty for a FILE
  std::string HostName;  // the file's own name
  std::string Output;    // a/b/NAME: a/b/NAME.png and a/b/NAME-4x3.png in the output folder
  std::string Sha256;    // of the file, in hexadecimal; empty when it could not be read
  std::vector<RenderOutputFile> Outputs;  // what was written, with the sizes it has
  RenderStatus Status = RenderStatus::Failed;
  std::string Message;  // the program's message for a refused file, the reason for a failure
  std::vector<std::string> Notes;  // what the display could not show of the picture
  uint64_t FileBytes = 0;
  int Width = 0, Height = 0;  // the image's, from its descriptor (0: not read)
  int Colors = 0;             // the colour table's entries (0: not read)
  int ShownColors = 0;        // display colours in the picture's place on the exact capture
  int Lines = 0;              // 225 or 450: the display the picture was shown on
};

// The most of a file the picture reader ever takes: everything in front of the image
// stops past 64 records of 64000 bytes, the image's descriptor and local colour table
// can reach into one more, and its data (two 64000-byte blocks, sub-blocks of a byte at
// worst, a count byte each) into five more; one record spare. A copy of this much of a
// larger file is viewed just as the file.
inline constexpr uint64_t RenderReadLimit = 72 * 64000ull;

// Renders one picture in this process, on a machine it resets as base says (--memory,
// --no-interlace, --gif89a), its only drive the folder drive (of this worker's own, empty
// but for the copy of the picture made and removed here). The outputs go into the output
// folder outFolder (a descriptor; outDir is its path as the messages show it).
RenderResult RenderOnePicture(const std::string& file, int outFolder, const std::string& outDir,
                              const std::string& output, const std::string& answers,
                              const std::string& drive, const MachineSetup& base);

// "12/150 [=====>      ] 41.7/s 0:03 left": a progress line width columns wide.
std::string ProgressLine(size_t done, size_t total, double seconds, int width);

// What only tests set, to show a worker's ends on purpose: a call the worker makes before
// each picture (to crash or stall it there) and the time a picture may take. No option,
// setting or environment reaches them.
struct RenderTestHooks {
  void (*BeforePicture)(const std::string& file) = nullptr;
  // A picture is decoded from at most 128000 bytes of codes: a second or two at worst. A
  // worker still on one picture after this is stuck, and is failed.
  int TimeLimitSeconds = 60;
};
extern RenderTestHooks RenderHooks;

// pictora --render: the whole batch. 0 when every file was rendered or refused by the
// program, 1 otherwise (and when the output folder cannot be made or the summary cannot
// be written).
int RunRender(const HostOptions& options);

// pictora --render-index OUTDIR: the contact sheet afresh from the manifests there. 0 when
// it was written, 1 otherwise.
int RunRenderIndex(const HostOptions& options);
