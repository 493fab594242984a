/*
 * Resets the parts in a fixed order, memory before the monitor, whose data area in RAM could
 * otherwise be wiped.
 */
#include "platform/machine.h"

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "platform/video.h"

MachineState Machine;

// If DosReset fails, the resets before it stand and the last two are skipped.
bool MachineReset(const MachineSetup& setup, std::string* error) {
  Machine = MachineState{setup.Gif89aAccepted};
  VideoReset(setup.FieldPagePowerOn);
  MemoryReset();
  MonitorReset(setup.StartForeground, setup.StartBackground, setup.InterlaceAvailable);
  KeyboardReset();
  if (!DosReset(setup, error)) return false;
  RuntimeReset();
  TextReset();
  return true;
}
