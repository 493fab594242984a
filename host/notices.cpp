#include "host/notices.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/machine.h"
#include "viewer/gif_reader.h"
#include "viewer/lzw_decoder.h"
#include "viewer/raster.h"

NoticeState Notices;

namespace {

constexpr size_t ListedNames = 80;  // the grid: 16 rows of 5
constexpr int DisplayColumns = 640;
constexpr int DisplayLines = 225;
// The decoder reaches all of the first block and this much of the second.
constexpr uint32_t CodeStoreReach = 127000;

// The interlaced row order: each pass's first row and step.
constexpr int PassStart[4] = {0, 4, 2, 1};
constexpr int PassStep[4] = {8, 8, 4, 2};

int RowsOfPass(int pass, int height) {
  return height > PassStart[pass] ? (height - PassStart[pass] + PassStep[pass] - 1) / PassStep[pass]
                                  : 0;
}

// "shown: 640 of 800 columns, 225 of 300 rows", or "" when the display holds it all.
std::string ShownNotice() {
  const int width = Reader.ImageWidth, height = Reader.ImageHeight;
  const int columns = Raster.HalveWidth ? 2 * DisplayColumns : DisplayColumns;
  const int rows = Raster.UseInterlace || Raster.HalveHeight ? 2 * DisplayLines : DisplayLines;
  std::string parts;
  if (width > columns)
    parts = std::to_string(columns) + " of " + std::to_string(width) + " columns";
  if (height > rows)
    parts += (parts.empty() ? "" : ", ") + std::to_string(rows) + " of " + std::to_string(height) +
             " rows";
  return parts.empty() ? "" : "shown: " + parts;
}

std::string CutNotice() {
  const int height = Reader.ImageHeight;
  const int rows =
      RowsDecoded(Reader.ImageInterlaced, height, Raster.InterlacePass, Raster.RasterY);
  if (Reader.ImageInterlaced)
    return "picture cut: only " + std::to_string(rows) + " of " + std::to_string(height) +
           " rows decoded";
  return "picture cut: only the first " + std::to_string(rows) + " rows decoded";
}

}  // namespace

void NoticesReset() { Notices = NoticeState{}; }

int RowsDecoded(bool interlaced, int height, int pass, int y) {
  if (!interlaced) return std::clamp(y, 0, height);
  pass = std::clamp(pass, 0, 3);
  int rows = 0;
  for (int p = 0; p < pass; ++p) rows += RowsOfPass(p, height);
  const int inPass = y > PassStart[pass] ? (y - PassStart[pass]) / PassStep[pass] : 0;
  return rows + std::min(inPass, RowsOfPass(pass, height));
}

bool NoticesPending() {
  if (Dos.SearchesStarted != Notices.SearchesSeen) return true;
  if (!Reader.GifFileOpen) return false;
  return Dos.FilesOpened != Notices.ViewSeen || !Notices.Gif89aGiven || !Notices.ShownGiven;
}

std::vector<std::string> TakeNotices(bool waiting) {
  std::vector<std::string> said;
  // A scan of the folder: the grid shows the first 80 names of the matches DOS found.
  if (Dos.SearchesStarted != Notices.SearchesSeen) {
    Notices.SearchesSeen = Dos.SearchesStarted;
    if (Dos.SearchMatches.size() > ListedNames)
      said.push_back(std::to_string(ListedNames) + " of " +
                     std::to_string(Dos.SearchMatches.size()) + " pictures listed");
  }
  if (!Reader.GifFileOpen) return said;
  if (Dos.FilesOpened != Notices.ViewSeen) {
    Notices.ViewSeen = Dos.FilesOpened;
    Notices.ShownGiven = Notices.CutGiven = Notices.Gif89aGiven = false;
  }
  // Looked at once a view: this runs at every key poll while a picture is drawn. No key is
  // read between opening the file and reading its signature.
  if (!Notices.Gif89aGiven) {
    Notices.Gif89aGiven = true;
    if (!Machine.Gif89aAccepted && Reader.Signature == "GIF89a")
      said.push_back("a GIF89a file: pictora --gif89a shows it");
  }
  // Drawing has begun once the input buffer is given back with the code store still held.
  const bool drawing = !Reader.InputBuffer && Reader.Store.FirstBlock;
  if (!drawing) return said;
  if (!Notices.ShownGiven) {
    Notices.ShownGiven = true;
    const std::string shown = ShownNotice();
    if (!shown.empty()) said.push_back(shown);
  }
  // The view's end: the codes ran out where the store held more than the decoder reaches.
  if (waiting && !Notices.CutGiven && Decoder.CodesExhausted &&
      Reader.Store.StoredBytes > CodeStoreReach) {
    Notices.CutGiven = true;
    said.push_back(CutNotice());
  }
  return said;
}
