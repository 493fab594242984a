// The program's limits said aloud: what the machine could not show of a folder or a
// picture, which the program itself passes over in silence. The host looks at the
// machine when the program waits for a key (and while it draws) and says each thing once:
// the window as a notice, headless as a line on standard error, the batch renderer on its
// contact sheet. The program's own screens stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NoticeState {
  uint64_t SearchesSeen;  // the directory scan last looked at (Dos.SearchesStarted)
  uint64_t ViewSeen;      // the picture last looked at (Dos.FilesOpened)
  bool ShownGiven, CutGiven, Gif89aGiven;
};

extern NoticeState Notices;

void NoticesReset();

// The notices that are new since the last call. waiting: the program waits for a key
// (the end of a view is known only then); otherwise it is drawing.
std::vector<std::string> TakeNotices(bool waiting);

// Whether TakeNotices(false) could say anything now: cheap, for a key poll that runs once
// per code (a picture's notices are said at its first poll of the drawing).
bool NoticesPending();

// For TakeNotices and its tests: the image rows complete when a picture of height rows
// stopped at (pass, y), in the row order of an interlaced picture or from the top.
int RowsDecoded(bool interlaced, int height, int pass, int y);
