// The view command: one picture, then the display and the list as the list expects them.
#include "console/console.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

void LeaveInterlacedView() {
  if (!Raster.UseInterlace) return;
  // Clear the odd field first, then the even one, which stays selected.
  if (Raster.EvenFieldSelected) ToggleFieldPage();
  ClearScreen();
  ToggleFieldPage();
  ClearScreen();
  InterlaceOff();
  Raster.EvenFieldSelected = true;
}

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
