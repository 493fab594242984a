#include "platform/video.h"

#include <cstring>

VideoState Video;

namespace {

// Port bit order (6 blue, 5 green, 4 red; 2 blue, 1 green, 0 red) to ColorIndex bits.
uint8_t PortBitsToPlanes(uint8_t bits) {
  uint8_t planes = 0;
  if (bits & 4) planes |= 1u << PlaneBlue;
  if (bits & 2) planes |= 1u << PlaneGreen;
  if (bits & 1) planes |= 1u << PlaneRed;
  return planes;
}

void DecodePorts() {
  Video.WritesEnabled = (Video.ControlPort & 0x80) == 0;
  Video.MultipleMask = PortBitsToPlanes(uint8_t(~Video.ControlPort >> 4) & 7);
  Video.ActiveField = Video.FieldPage != Video.FieldPagePowerOn ? OddField : EvenField;
}

}  // namespace

void VideoReset(uint8_t fieldPagePowerOn) {
  if (Video.PlanesUsed) std::memset(Video.Planes, 0, sizeof Video.Planes);
  Video.PlanesUsed = true;
  Video.ControlPort = PlanesOneByOne;
  Video.FieldPage = fieldPagePowerOn;
  Video.FieldPagePowerOn = fieldPagePowerOn;
  Video.CrtcIndex = 0;
  std::memset(Video.CrtcRegisters, 0, sizeof Video.CrtcRegisters);
  Video.Generation = 0;
  Video.FinishWrites = nullptr;
  DecodePorts();
}

void VideoPortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case VideoControlPort: Video.ControlPort = value; break;
    case FieldPagePort: Video.FieldPage = value; break;
    // The controller has 18 registers; the index is kept in 5 bits as its register file.
    case CrtcIndexPort: Video.CrtcIndex = value & 0x1F; break;
    case CrtcDataPort: Video.CrtcRegisters[Video.CrtcIndex] = value; break;
    default: return;
  }
  DecodePorts();
  ++Video.Generation;
}

uint8_t VideoPortIn(uint16_t port) {
  switch (port) {
    case VideoControlPort: return Video.ControlPort;
    case FieldPagePort: return Video.FieldPage;
    case CrtcIndexPort: return Video.CrtcIndex;
    case CrtcDataPort: return Video.CrtcRegisters[Video.CrtcIndex];
    default: return 0xFF;
  }
}

uint8_t VideoShownPlanes() { return PortBitsToPlanes(uint8_t(~Video.ControlPort) & 7); }

// Register 8 bit 0 is the controller's interlace-sync bit; the program writes 1 or 0.
bool VideoInterlaced() { return (Video.CrtcRegisters[8] & 1) != 0; }
