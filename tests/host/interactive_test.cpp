// The interactive host every front-end shares: the user's input in order, Alt+S at its
// place among the keys, Alt+Left/Right walking the list by typing what a user would.
// The viewer runs on the samples; a stand-in front-end gives the user's input at the
// program's first wait and closes when it has none left.
#include "host/interactive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/capture.h"
#include "host/screen_text.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "support/machine_fixture.h"
#include "viewer/viewer.h"

namespace {

using In = HostInput;

struct FrontEnd {
  std::vector<HostInput> Input;  // typed all at once, at the program's first wait
  bool Typed;
  std::vector<std::string> Shots;  // what each Alt+S saw: the list's highlight or "picture"
  int Bells;
  std::vector<HostNotice> Notices;
  uint64_t Clock;
};
FrontEnd Fake;

// The bottom row as the screen shows it.
std::string LastRow() {
  std::string text = CaptureText();
  text.erase(text.find_last_not_of("\n ") + 1);
  return text.substr(text.rfind('\n') + 1);
}

void Shot() {
  const ListScreen list = ReadListScreen();
  if (list.Shown && !list.Commands)
    Fake.Shots.push_back("prompt '" + LastRow() + "'");
  else
    Fake.Shots.push_back(list.Shown ? "list " + std::to_string(list.Index)
                                    : "picture " + std::to_string(Interactive.ListIndex));
}

void Wait() {
  InteractiveLook(true);
  for (;;) {
    if (InteractiveWaitTurn() != WaitTurn::Sleep) return;
    if (Fake.Typed) {
      InteractiveClose();
      continue;
    }
    Fake.Typed = true;
    for (const HostInput& input : Fake.Input) InteractiveType(input);
  }
}

uint64_t Clock() { return Fake.Clock += 20; }

void Poll() {
  if (InteractivePoll(Clock, 10)) InteractiveDrawingTurn();
}

int RunWith(std::vector<HostInput> input) {
  Fake = FrontEnd{};
  Fake.Input = std::move(input);
  MachineSetup setup;
  const std::string samples = std::string(PICTORA_SOURCE_DIR) + "/samples";
  setup.Drives = {{'C', samples}};
  setup.WorkingDirectory = samples;
  StartMachine(setup);
  ProgramReset();
  InteractiveReset({Shot, [](const HostNotice& n) { Fake.Notices.push_back(n); }, nullptr});
  Host = HostLink{Wait, Poll, [] { ++Fake.Bells; }};
  const int code = RunProgram(ProgramEntry);
  Host = HostLink{};
  return code;
}

constexpr HostInput Key(uint8_t byte) { return {In::Key, byte}; }
constexpr HostInput Right = Key(0xA7), Left = Key(0xA8), Esc = Key(27), F0 = Key(0x96),
                    F5 = Key(0x9B), Enter = Key(13);
constexpr HostInput AltS = {In::Shot, 0}, Next = {In::NextPicture, 0},
                    Previous = {In::PreviousPicture, 0};

TEST(InteractiveHost, EachScreenshotTakesTheScreenAtItsPlaceAmongTheKeys) {
  // All typed in one go, as four Alt+S in one read of a terminal.
  EXPECT_EQ(RunWith({AltS, Right, Right, AltS, AltS, Left, AltS, F0}), 0);
  EXPECT_EQ(Fake.Shots, (std::vector<std::string>{"list 0", "list 2", "list 2", "list 1"}));
}

TEST(InteractiveHost, AltRightAndLeftWalkTheListFromTheListAndFromAPicture) {
  // RINGS asks two questions and SKYLINE one before drawing (a walk's Esc answers them,
  // then cuts the drawing short); SUNSET is drawn at once. Alt+S after a walk sees the
  // picture it opened.
  EXPECT_EQ(
      RunWith({Next, AltS, Esc, Esc, Esc, AltS, Next, Next, AltS, Previous, AltS, Esc, Esc, F0}),
      0);
  EXPECT_EQ(Fake.Shots,
            (std::vector<std::string>{"picture 1", "list 1", "picture 3", "picture 2"}));
  EXPECT_EQ(Fake.Bells, 0);
}

TEST(InteractiveHost, TheEndsOfTheListRingTheBell) {
  // PLASMA is the first of five, TILES16 the last.
  EXPECT_EQ(RunWith({Previous, AltS, Left, Next, AltS, Esc, F0}), 0);
  EXPECT_EQ(Fake.Shots, (std::vector<std::string>{"list 0", "list 4"}));
  EXPECT_EQ(Fake.Bells, 2);
}

TEST(InteractiveHost, AltRightAndLeftTypeNothingWhileTheDirectoryPromptWaits) {
  // The walk's moves would be typed into the answer as "M" and "K", its Enter would end
  // it. Each rings the bell instead; the answer, then the failed change's "Press anykey",
  // get only the user's keys. Afterwards the list's walk works again.
  EXPECT_EQ(RunWith({F5, Key('a'), Next, Previous, AltS, Enter, Next, AltS, Key('b'), AltS, Next,
                     AltS, Esc, Esc, Esc, F0}),
            0);
  EXPECT_EQ(Fake.Shots,
            (std::vector<std::string>{"prompt 'Enter new dir: a'", "prompt 'Enter new dir: a'",
                                      "list 0", "picture 1"}));
  EXPECT_EQ(Fake.Bells, 3);
}

TEST(InteractiveHost, TheHighlightedFileIsNamedAsItMoves) {
  // Alt+S makes the host wait for the move to be read, as a slow typist would.
  EXPECT_EQ(RunWith({Right, AltS, F0}), 0);
  ASSERT_EQ(Fake.Notices.size(), 1u);
  EXPECT_EQ(Fake.Notices[0].Kind, NoticeKind::FileName);
  EXPECT_EQ(Fake.Notices[0].Text, "rings.gif in " + std::string(PICTORA_SOURCE_DIR) + "/samples");
}

TEST(InteractiveHost, AClosedInputIsABreakAtEveryWait) { EXPECT_EQ(RunWith({}), 35); }

}  // namespace
