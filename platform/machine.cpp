#include "platform/machine.h"

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "platform/video.h"

bool MachineReset(const MachineSetup& setup, std::string* error) {
  VideoReset(setup.FieldPagePowerOn);
  MemoryReset();
  MonitorReset(setup.StartForeground, setup.StartBackground, setup.InterlaceAvailable);
  KeyboardReset();
  if (!DosReset(setup, error)) return false;
  RuntimeReset();
  TextReset();
  return true;
}
