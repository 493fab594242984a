// The view command: one picture, then the display and the list as the list expects them.
#include "console/console.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

void ViewCommand() {
  // An empty list has no picture to show; the bell answers, as the arrow keys do there.
  if (Viewer.FileCount == 0) {
    Beep();
    return;
  }
  ViewFile();
  CursorOn();
  LeaveInterlacedView();
  DrawFileGrid();
  DrawCommandBar();
  HighlightSelection();
}
