#include "platform/keyboard.h"

KeyboardState Keyboard;
HostLink Host;

// The host hooks belong to the front-end, which installs them before or after a reset;
// the reset leaves them alone.
void KeyboardReset() { Keyboard.Queue.clear(); }

void KeyboardPush(uint8_t rawByte) { Keyboard.Queue.push_back(KeyEvent{false, rawByte}); }

void KeyboardPushBreak() { Keyboard.Queue.push_back(KeyEvent{true, 0}); }

KeyEvent KeyboardTake() {
  if (Keyboard.Queue.empty() && Host.WaitInput) Host.WaitInput();
  // A host that cannot give a key ends the program as a user break would.
  if (Keyboard.Queue.empty()) KeyboardPushBreak();
  const KeyEvent event = Keyboard.Queue.front();
  Keyboard.Queue.pop_front();
  return event;
}
