#include "viewer/viewer.h"

ViewerState Viewer;

void ViewerReset() {
  Viewer = ViewerState{};
  Viewer.GifFile.Handle = -1;
  // Before any table has been read the colour map maps every pixel value to black.
  for (uint8_t& c : Viewer.ColorMap) c = 0;
  Viewer.EvenFieldSelected = true;
}
