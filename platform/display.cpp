/*
 * Turns the video planes into one colour index per pixel, and copies out the character codes kept
 * beside them. QueryDisplay takes the mode and cursor, and its frame then tells ComposeDisplay how
 * many lines to draw and which planes count. The planes themselves are read live, not from the
 * frame.
 */
#include "platform/display.h"

#include <algorithm>

#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"

DisplayFrame QueryDisplay() {
  // This runs before anything is read, so that what it changes is in the frame, Generation
  // included.
  if (Video.FinishWrites) Video.FinishWrites();
  DisplayFrame frame{};
  frame.Interlaced = VideoInterlaced();
  frame.Lines = frame.Interlaced ? 2 * FieldLines : FieldLines;
  frame.ShownPlanes = VideoShownPlanes();
  frame.Generation = Video.Generation;
  frame.CursorVisible = Monitor.CursorVisible;
  frame.CursorBlock = Monitor.BlockCursor;
  // Past the last column (after the 80th character) the cursor is shown on the last cell.
  const uint16_t data = MonitorDataSegment();
  frame.CursorColumn = std::min<uint8_t>(PeekByte(data, MonCursorColumn), 79);
  frame.CursorRow = std::min<uint8_t>(PeekByte(data, MonCursorRow), 24);
  return frame;
}

// The buffer needs Lines * DisplayWidth bytes. Blue adds 1, red 2 and green 4: a pixel set in blue
// and green gives 5, or 4 with blue not shown.
void ComposeDisplay(const DisplayFrame& frame, uint8_t* indices) {
  const bool showBlue = frame.ShownPlanes & (1u << PlaneBlue);
  const bool showRed = frame.ShownPlanes & (1u << PlaneRed);
  const bool showGreen = frame.ShownPlanes & (1u << PlaneGreen);
  for (int line = 0; line < frame.Lines; ++line) {
    const int field = frame.Interlaced ? (line & 1) : EvenField;
    const int y = frame.Interlaced ? line >> 1 : line;
    const uint32_t row = PlaneOffset(0, uint32_t(y));
    const uint8_t* blue = &Video.Planes[field][PlaneBlue][row];
    const uint8_t* red = &Video.Planes[field][PlaneRed][row];
    const uint8_t* green = &Video.Planes[field][PlaneGreen][row];
    uint8_t* out = indices + size_t(line) * DisplayWidth;
    for (int x = 0; x < DisplayWidth / 8; ++x) {
      const unsigned b = showBlue ? blue[x] : 0, r = showRed ? red[x] : 0;
      const unsigned g = showGreen ? green[x] : 0;
      for (int bit = 7; bit >= 0; --bit)
        *out++ = uint8_t(((b >> bit) & 1) | (((r >> bit) & 1) << 1) | (((g >> bit) & 1) << 2));
    }
  }
}

void ComposeCharacters(uint8_t* codes) {
  const uint8_t* green = Video.Planes[EvenField][PlaneGreen];
  for (int row = 0; row < DisplayRows; ++row) {
    const uint8_t* line = green + TextLineOffset(uint32_t(row), 0) + HiddenCharacterLine;
    std::copy(line, line + DisplayColumns, codes + size_t(row) * DisplayColumns);
  }
}
