// Keyboard device and the link to the host front-end.
//
// The keyboard holds the raw key bytes the Z-100 keyboard has sent and not yet been
// read, and Ctrl-Break events. A front-end fills it; the DOS stand-in takes from it.
// When the program must wait for a key and none is there, the platform asks the host
// (HostLink::WaitInput) to deliver one; a host that cannot (a headless script run out,
// a closed window) delivers a break instead.
#pragma once

#include <cstdint>
#include <deque>

struct KeyEvent {
  bool Break;    // Ctrl-Break (a Ctrl-C arrives as the byte 3)
  uint8_t Byte;  // the raw key byte when not a break
};

struct KeyboardState {
  std::deque<KeyEvent> Queue;
};

extern KeyboardState Keyboard;

void KeyboardReset();
void KeyboardPush(uint8_t rawByte);
void KeyboardPushBreak();

// Takes the next event, waiting through the host when none is queued.
KeyEvent KeyboardTake();

// What the platform asks of the front-end. Every hook may be null.
struct HostLink {
  void (*WaitInput)();  // block until at least one event is queued (or queue a break)
  void (*PollInput)();  // queue what has arrived, without blocking; also a chance to present
  void (*Bell)();       // the monitor rang the bell
};

extern HostLink Host;

// True when an event is queued, after giving the host a chance to queue one (never waits).
// Polled once per code while a picture is drawn: kept inline.
inline bool KeyboardPoll() {
  if (Host.PollInput) Host.PollInput();
  return !Keyboard.Queue.empty();
}
