// Opening the display for pixel drawing: planes addressed one by one, the screen and its
// 25th line cleared, the clip window over the whole screen.
#include <string_view>

#include "graphics/graphics.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"

namespace {

constexpr uint8_t PlanesOneByOne = 0x78;  // each plane segment reaches its own plane alone

void SendToMonitor(std::string_view text) {
  for (char ch : text) MonitorPutChar(uint8_t(ch));
}

}  // namespace

void OpenGraphics() {
  PortOut(VideoControlPort, PlanesOneByOne);
  SendToMonitor("\x1Bx1");
  ClearGraphicsScreen();
  DefineClipWindow(0, 0, 639, 224, true);
}

void ClearGraphicsScreen() {
  // ESC E alone leaves the 25th line, so that line is erased first.
  SendToMonitor(
      "\x1BY8 \x1BK\x1BY  \x1B"
      "E");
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
