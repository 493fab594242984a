// The interactive host: what the window, the terminal and the web page do alike around the
// program's key waits and key polls, so that a mend made here reaches every user.
//
// - Keys. The key script of --keys is typed first, the user's keys held behind it; then
//   the user's in the order typed. Alt+S, Alt+Left and Alt+Right keep their place among
//   them: each acts once the machine has read every key typed before it, so a screenshot
//   is the screen those keys led to, and two screenshots with moves between them are two
//   different screens.
// - Alt+Right and Alt+Left show the next and the previous picture of the list by typing
//   what a user would, one key at a time as the screen calls for it: Esc while a picture
//   (or its questions) is on the screen, the moves on the list, Enter. The program sees
//   nothing it would not see from a person. At either end of the list, the bell; the bell
//   too, and nothing typed, while the directory prompt (or its error) waits for its keys,
//   where the moves and Enter would be typed into the answer.
// - Key polls: the decoder polls once per code; the clock is read every PollsPerClockRead
//   polls, and the front-end's turn (events, drawing) comes every interval it names.
// - Notices: the program's limits (host/notices.h), the long name of the highlighted file
//   as the highlight moves, where Alt+S saved or why it could not; the front-end shows
//   them its own way.
//
// The key script and the capture folder are in interactive_script.cpp, which the web page
// does without (it has no key script and downloads its screenshots).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/keyscript.h"
#include "platform/display.h"

inline constexpr uint32_t PollsPerClockRead = 256;  // a few microseconds of decoding
inline constexpr int RecentNoticesKept = 4;         // what a terminal repeats after its end

// The cursor as the display has it, to see when it moved.
struct CursorLook {
  bool Visible, Block;
  int Column, Row;
  bool operator==(const CursorLook&) const = default;
};

inline CursorLook CursorLookOf(const DisplayFrame& display) {
  return {display.CursorVisible, display.CursorBlock, display.CursorColumn, display.CursorRow};
}

// One thing the user typed.
struct HostInput {
  enum InputKind : uint8_t { Key, Break, Shot, NextPicture, PreviousPicture };
  InputKind Kind;
  uint8_t Byte;  // Key: the raw key byte
};

enum class NoticeKind : uint8_t {
  Limit,     // what the machine could not show
  FileName,  // the long name of the highlighted file, the highlight having moved
  Shot,      // where Alt+S saved, or why it could not
};

struct HostNotice {
  NoticeKind Kind;
  std::string Text;
};

// What a front-end hands the interactive host. Every hook may be null.
struct InteractiveHooks {
  void (*Shot)();                          // Alt+S, now
  void (*Say)(const HostNotice& notice);   // show a notice for a while
  void (*Title)(const std::string& file);  // the highlighted file ("name in folder", or "")
};

struct InteractiveState {
  InteractiveHooks Hooks;

  // The key script (interactive_script.cpp) and the user's keys held behind it.
  KeyScriptPlayer Script;
  bool Scripting;
  void (*PlayUntilKey)(KeyScriptPlayer&);
  void (*PlayIfKeyNext)(KeyScriptPlayer&);
  std::deque<HostInput> Typed;  // the user's input the machine has not been given yet
  bool Closed;                  // the input ended: a break at every wait

  // Alt+Left/Right: the list's place being walked to, -1 none.
  int WalkTarget;
  int WalkKeys;  // typed on the way, against a screen that never gets there
  // The list's highlight and length when last seen: a picture on the screen is that one.
  int ListIndex, ListCount;

  // Key polls.
  uint32_t PollCount;
  uint64_t LastTurn;

  // Screenshots (Alt+S) and their folder; made when first needed.
  std::string CaptureFolder;
  int ShotFailures;

  // Notices.
  std::string ListSeen;             // the list's folder and highlighted name last looked at
  std::string FileTitle;            // "long name.gif in /folder" of the highlight
  std::vector<std::string> Recent;  // the last limits and screenshot notices said
};

extern InteractiveState Interactive;

// A fresh state for a run, with the front-end's hooks.
void InteractiveReset(const InteractiveHooks& hooks);

// Something the user typed, in order.
void InteractiveType(HostInput input);
inline void InteractiveTypeKey(uint8_t byte) { InteractiveType({HostInput::Key, byte}); }
inline void InteractiveTypeBreak() { InteractiveType({HostInput::Break, 0}); }
// The input ended (the window closed, the terminal hung up): a user break now, and at
// every later wait.
void InteractiveClose();

// One turn of a key wait, after the front-end has taken its events.
enum class WaitTurn : uint8_t {
  Key,        // the machine has a key (or break): the wait ends
  ScriptKey,  // the script typed one: the wait ends; the screen may follow at frame rate
  Sleep,      // nothing to give: show the screen and sleep until the host has input
};
WaitTurn InteractiveWaitTurn();

// At every key poll: the script's next key if one is due. True every PollsPerClockRead
// calls once intervalMs have passed since the last true (the clock read only then): the
// front-end's turn, in which it takes its events and calls InteractiveDrawingTurn.
bool InteractivePoll(uint64_t (*nowMs)(), uint64_t intervalMs);
// Marks the front-end's turn as just taken (after a wait): the next is an interval away.
void InteractiveTurnTaken(uint64_t nowMs);
// The typed input, screenshots and walks while the program draws, then the notices.
void InteractiveDrawingTurn();

// The notices new since the last look, and the title, through the hooks. waiting: the
// program waits for a key (some notices are known only then).
void InteractiveLook(bool waiting);

// The title's part of the look alone: the list's highlight (for a screen just presented).
void InteractiveFollowHighlight();
// A notice of the front-end's own through the same hook (and kept among the recent ones).
void InteractiveSay(NoticeKind kind, const std::string& text);

// ---- interactive_script.cpp: the key script and the capture folder (window, terminal).

// The script of --keys and the capture folder of --capture-dir (else the default one).
// False with a message when the script cannot be parsed.
bool InteractiveLoadScript(bool hasKeys, const std::string& script, const std::string& captureDir,
                           std::string* error);
// Alt+S for the desktop: both kinds into the capture folder, said as a notice (its text
// also in *said), a failure counted for the exit code.
bool InteractiveSaveShot(std::string* said = nullptr);
// The exit code once the program ended with code: a capture of the script or a screenshot
// that could not be written fails the run (1) unless the program already failed.
int InteractiveExitCode(int code);
