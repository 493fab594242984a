/*
 * Holds the viewer's shared state and resets it along with the other units.
 */
#include "console/console.h"
#include "graphics/graphics.h"
#include "viewer/gif_reader.h"
#include "viewer/lzw_decoder.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

ViewerState Viewer;

// Value-initialising nulls DecodeWith, so ViewFile falls back to DecodeImage.
void ViewerReset() { Viewer = ViewerState{}; }

void ProgramReset() {
  ViewerReset();
  ReaderReset();
  DecoderReset();
  RasterReset();
  ConsoleReset();
  GraphicsReset();
}
