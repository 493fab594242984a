#include "host/interactive.h"

#include "host/notices.h"
#include "host/printable.h"
#include "host/screen_text.h"
#include "platform/keyboard.h"

InteractiveState Interactive;

namespace {

constexpr uint8_t EnterKey = 13, EscKey = 27, RightKey = 0xA7, LeftKey = 0xA8;
// A walk gives up after this many keys: more than the moves across a whole list and the
// keys that leave a picture with two questions.
constexpr int MaxWalkKeys = 200;

// Every notice may name a host file: shown escaped, in the ASCII that titles and the
// machine's font take.
void Say(NoticeKind kind, const std::string& said) {
  const std::string text = PrintableText(said, true);
  if (kind != NoticeKind::FileName) {
    Interactive.Recent.push_back(text);
    if (Interactive.Recent.size() > size_t(RecentNoticesKept))
      Interactive.Recent.erase(Interactive.Recent.begin());
  }
  if (Interactive.Hooks.Say) Interactive.Hooks.Say(HostNotice{kind, text});
}

void Ring() {
  if (Host.Bell) Host.Bell();
}

void Give(const HostInput& input) {
  if (input.Kind == HostInput::Break)
    KeyboardPushBreak();
  else
    KeyboardPush(input.Byte);
}

// The list as the screen shows it; its highlight is remembered for a picture shown from it.
ListScreen LookAtList() {
  const ListScreen list = ReadListScreen();
  if (list.Shown) {
    Interactive.ListIndex = list.Index;
    Interactive.ListCount = list.Count;
  }
  return list;
}

// The list is on the screen but its keys would be typing: the directory prompt (or its
// error's key) holds the bottom rows. A walk types nothing there.
bool ListTakesTyping(const ListScreen& list) { return list.Shown && !list.Commands; }

void StartWalk(int step) {
  const ListScreen list = LookAtList();
  const int from = Interactive.ListIndex, target = from + step;
  if (ListTakesTyping(list) || from < 0 || target < 0 || target >= Interactive.ListCount) {
    Ring();
    return;
  }
  Interactive.WalkTarget = target;
  Interactive.WalkKeys = 0;
}

// One key of a walk, as the screen now calls for it. The machine has read every key before.
void WalkStep() {
  if (++Interactive.WalkKeys > MaxWalkKeys) {
    Interactive.WalkTarget = -1;
    return;
  }
  const ListScreen list = LookAtList();
  if (!list.Shown) {
    KeyboardPush(EscKey);  // leaves the picture (cuts its drawing short, answers its questions)
  } else if (ListTakesTyping(list) || list.Index < 0 || list.Count <= Interactive.WalkTarget) {
    Interactive.WalkTarget = -1;  // the list changed under the walk, or takes typing
    Ring();
  } else if (list.Index == Interactive.WalkTarget) {
    KeyboardPush(EnterKey);
    Interactive.WalkTarget = -1;
  } else {
    KeyboardPush(list.Index < Interactive.WalkTarget ? RightKey : LeftKey);
  }
}

// The user's input into the machine in order: keys at once; a screenshot or a walk once
// the machine has read the keys before it; a walk's keys one at a time as it reads them.
void Feed() {
  if (Interactive.Scripting || Interactive.Closed) return;
  for (;;) {
    if (Interactive.WalkTarget >= 0) {
      if (Keyboard.Queue.empty()) WalkStep();
      if (Interactive.WalkTarget >= 0 || !Keyboard.Queue.empty()) return;
      continue;
    }
    if (Interactive.Typed.empty()) return;
    const HostInput input = Interactive.Typed.front();
    if (input.Kind == HostInput::Key || input.Kind == HostInput::Break) {
      Interactive.Typed.pop_front();
      Give(input);
      continue;
    }
    if (!Keyboard.Queue.empty()) return;
    Interactive.Typed.pop_front();
    if (input.Kind == HostInput::Shot) {
      if (Interactive.Hooks.Shot) Interactive.Hooks.Shot();
    } else {
      StartWalk(input.Kind == HostInput::NextPicture ? 1 : -1);
    }
  }
}

// The script has been typed: the user's input held meanwhile follows it.
void FinishScript() {
  Interactive.Scripting = false;
  Feed();
}

// The title follows the list's highlight with the file's host name and folder, and a
// notice says it when the highlight moves; a picture shown keeps the name it came from.
void FollowHighlightNow() {
  const ListScreen list = LookAtList();
  if (!list.Shown) return;
  const std::string seen = list.Folder + "\\" + list.Name;
  if (seen == Interactive.ListSeen) return;
  const bool moved = !Interactive.ListSeen.empty() && !list.Name.empty();
  Interactive.ListSeen = seen;
  std::string name, folder;
  Interactive.FileTitle =
      HighlightedHostNames(list, name, folder)
          // Host names may hold any bytes; titles and the machine's font take ASCII.
          ? PrintableText(name + " in " + folder, true)
          : "";
  if (Interactive.Hooks.Title) Interactive.Hooks.Title(Interactive.FileTitle);
  if (moved && !Interactive.FileTitle.empty()) Say(NoticeKind::FileName, Interactive.FileTitle);
}

}  // namespace

void InteractiveReset(const InteractiveHooks& hooks) {
  Interactive = InteractiveState{};
  Interactive.Hooks = hooks;
  Interactive.WalkTarget = -1;
  Interactive.ListIndex = -1;
  NoticesReset();
}

void InteractiveType(HostInput input) {
  if (Interactive.Closed) return;
  Interactive.Typed.push_back(input);
  Feed();
}

void InteractiveClose() {
  if (Interactive.Closed) return;
  Interactive.Closed = true;
  Interactive.Scripting = false;
  Interactive.Typed.clear();
  Interactive.WalkTarget = -1;
  Keyboard.Queue.clear();
  KeyboardPushBreak();
}

WaitTurn InteractiveWaitTurn() {
  if (Interactive.Closed) {
    if (Keyboard.Queue.empty()) KeyboardPushBreak();
    return WaitTurn::Key;
  }
  Feed();
  if (!Keyboard.Queue.empty()) return WaitTurn::Key;
  if (Interactive.Scripting) {
    if (Interactive.PlayUntilKey) Interactive.PlayUntilKey(Interactive.Script);
    if (Interactive.Script.Done()) FinishScript();
    if (!Keyboard.Queue.empty()) return WaitTurn::ScriptKey;
  }
  return Keyboard.Queue.empty() ? WaitTurn::Sleep : WaitTurn::Key;
}

bool InteractivePoll(uint64_t (*nowMs)(), uint64_t intervalMs) {
  if (Interactive.Scripting) {
    if (Interactive.PlayIfKeyNext) Interactive.PlayIfKeyNext(Interactive.Script);
    if (Interactive.Script.Done()) FinishScript();
  }
  if (++Interactive.PollCount < PollsPerClockRead) return false;
  Interactive.PollCount = 0;
  const uint64_t now = nowMs();
  if (now - Interactive.LastTurn < intervalMs) return false;
  Interactive.LastTurn = now;
  return true;
}

void InteractiveTurnTaken(uint64_t nowMs) { Interactive.LastTurn = nowMs; }

void InteractiveDrawingTurn() {
  Feed();
  InteractiveLook(false);
}

void InteractiveLook(bool waiting) {
  std::string limits;
  for (const std::string& notice : TakeNotices(waiting))
    limits += (limits.empty() ? "" : " | ") + notice;
  if (!limits.empty()) Say(NoticeKind::Limit, limits);
  FollowHighlightNow();
}

void InteractiveFollowHighlight() { FollowHighlightNow(); }

void InteractiveSay(NoticeKind kind, const std::string& text) { Say(kind, text); }
