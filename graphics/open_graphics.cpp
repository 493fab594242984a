// Opening the display for pixel drawing: planes addressed one by one, the screen and its
// 25th line cleared, the clip window over the whole screen.
#include "graphics/graphics.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"

void OpenGraphics() {
  PortOut(VideoControlPort, PlanesOneByOne);
  MonitorPutText("\x1Bx1");
  ClearGraphicsScreen();
  DefineClipWindow(0, 0, 639, 224, true);
}

void ClearGraphicsScreen() {
  // ESC E alone leaves the 25th line, so that line is erased first.
  MonitorPutText(EraseStatusLine);
  MonitorPutText(ClearRows);
}

void DefineClipWindow(int16_t left, int16_t top, int16_t right, int16_t bottom, bool clip) {
  if (!(0 <= left && left < right && right <= 639 && 0 <= top && top < bottom && bottom <= 224))
    return;
  Graphics.ClipLeft = left;
  Graphics.ClipTop = top;
  Graphics.ClipRight = right;
  Graphics.ClipBottom = bottom;
  Graphics.ClipOn = clip;
}
