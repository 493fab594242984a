// The batch renderer: pictures viewed one by one, each on a machine of its own, exactly as
// the program shows them, written as the exact display and the 4:3 picture, with a
// contact sheet of them all.
//
// The machine's state is global, so each picture is rendered in a process of its own,
// forked from a host that has not started the machine; as many run at once as asked
// (--jobs, else one per core). The child copies the picture into a folder of its own as
// drive C (the program lists one name there) and plays the viewer: Enter on the list, an
// answer for each size question (--answers, else Enter), the captures when the view is
// over, a key, F0. A refused or broken file never stops the batch: the program's message
// is kept; a crash or a picture that takes too long fails that picture alone.
#pragma once

#include <string>
#include <vector>

#include "host/options.h"

enum class RenderStatus { Rendered, Refused, Failed };

struct RenderResult {
  std::string Input;     // as given (a FOLDER's files as FOLDER/NAME)
  std::string HostName;  // the file's own name
  std::string Output;    // NAME: NAME.png and NAME-4x3.png in the output folder
  RenderStatus Status = RenderStatus::Failed;
  std::string Message;  // the program's message for a refused file, the reason for a failure
  std::vector<std::string> Notes;  // what the display could not show of the picture
  uint64_t FileBytes = 0;
  int Width = 0, Height = 0;  // the image's, from its descriptor (0: not read)
  int Colors = 0;             // the colour table's entries (0: not read)
  int ShownColors = 0;        // display colours in the exact capture
  int Lines = 0;              // 225 or 450: the display the picture was shown on
};

// The pictures a command line names: each FILE as given, each FOLDER's regular files
// whose names end in .gif (any case), sorted by name. Paths that are neither, and folders
// that cannot be read, come back as themselves, to fail.
std::vector<std::string> RenderInputFiles(const std::vector<std::string>& inputs);

// Output names from host names: safe characters kept, the rest '_', the extension
// dropped, "-2", "-3" ... for a name already given; never "index".
std::vector<std::string> RenderOutputNames(const std::vector<std::string>& files);

// Renders one picture in this process, on a machine it resets as base says (--memory,
// --no-interlace, --gif89a), its only drive a new folder in scratch: what each child runs.
RenderResult RenderOnePicture(const std::string& file, const std::string& outDir,
                              const std::string& output, const std::string& answers,
                              const std::string& scratch, const MachineSetup& base);

// "12/150 [=====>      ] 41.7/s 0:03 left": a progress line width columns wide.
std::string ProgressLine(size_t done, size_t total, double seconds, int width);

// pictora --render: the whole batch. 0 when every file was rendered or refused by the
// program, 1 otherwise (and when the output folder cannot be made).
int RunRender(const HostOptions& options);
