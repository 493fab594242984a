// The whole view path: one file, given as bytes, is the only name in the list; Enter
// shows it, the answers to the size questions and one key pressed during decoding come
// from the input, and after the view the list must be back with the heap as it was.
//
// Input: a file that starts with "GIF" is the picture itself, answered yes, with no key
// during decoding (so any GIF file is an input as it is). Anything else is five control
// bytes and then the picture: the first and second answers, the key during decoding
// (0: none), and the 16-bit number of the keyboard poll it arrives at.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

// What a user may answer to a question: yes in its three spellings, no, and keys that
// mean nothing there. Main-loop commands are left out: they would end the check early.
constexpr uint8_t Answers[] = {13, 'Y', 'y', 'n', 'N', ' ', 27, 'q'};
// Keys during decoding: Escape, keys the decoder ignores, and a user break.
constexpr uint8_t DecodingKeys[] = {27, ' ', 'y', 13, 0x96, 0xA5};
constexpr uint8_t Enter = 13, F0 = 0x96;
constexpr int MaxWaitsInAView = 16;  // the questions, the key after the picture, slack

struct ViewRun {
  uint8_t Answer[2];
  int KeyChoice;  // -1: none, DecodingKeys index, or the size of it: a user break
  uint32_t KeyAtPoll;
  size_t FileSize;
  int Waits;  // blocking reads since Enter
  int AnswersGiven;
  uint32_t Polls;
  bool Entered, ListBack, BreakSent;
  uint32_t HeapBefore;
};
ViewRun Run;

void WaitInput() {
  if (!Run.Entered) {
    FUZZ_CHECK(fuzz::ListShown(), "the list is drawn at the start");
    Run.HeapBefore = LargestFreeBlock();
    Run.Entered = true;
    KeyboardPush(Enter);
    return;
  }
  if (!Run.ListBack && fuzz::ListShown()) {
    Run.ListBack = true;
    FUZZ_CHECK(LargestFreeBlock() == Run.HeapBefore, "the view gives back every block");
    FUZZ_CHECK(Dos.OpenFiles.empty(), "the view closes its file");
    KeyboardPush(F0);
    return;
  }
  FUZZ_CHECK(Run.ListBack || ++Run.Waits <= MaxWaitsInAView, "the list comes back");
  if (Run.ListBack || Run.BreakSent) {
    KeyboardPushBreak();  // F0 did not end it: a user break will
    return;
  }
  KeyboardPush(Run.AnswersGiven < 2 ? Run.Answer[Run.AnswersGiven++] : uint8_t(' '));
}

void PollInput() {
  ++Run.Polls;
  // One LZW code per poll, each at least two bits of the file: more polls than that is
  // work without end.
  FUZZ_CHECK(Run.Polls <= 4 * Run.FileSize + 4096, "decoding work is bounded by the file");
  if (Run.KeyChoice < 0 || Run.Polls != Run.KeyAtPoll || !Keyboard.Queue.empty()) return;
  if (Run.KeyChoice == int(sizeof DecodingKeys)) {
    KeyboardPushBreak();
    Run.BreakSent = true;
  } else {
    KeyboardPush(DecodingKeys[Run.KeyChoice]);
  }
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = fuzz::ScratchFolder("view");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run = ViewRun{};
  Run.Answer[0] = Run.Answer[1] = 'y';
  Run.KeyChoice = -1;
  if (size < 3 || std::memcmp(data, "GIF", 3) != 0) {
    if (size < 5) return 0;
    Run.Answer[0] = Answers[data[0] % sizeof Answers];
    Run.Answer[1] = Answers[data[1] % sizeof Answers];
    Run.KeyChoice = data[2] == 0 ? -1 : int(data[2] % (sizeof DecodingKeys + 1));
    Run.KeyAtPoll = uint32_t(data[3] | (data[4] << 8)) + 1;
    data += 5;
    size -= 5;
  }
  Run.FileSize = size;
  fuzz::WriteFile(Folder() / "pic.gif", data, size);

  fuzz::StartMachine({{'C', Folder()}}, Folder());
  const int code = fuzz::RunWholeProgram(WaitInput, PollInput);
  if (Run.BreakSent && !Run.ListBack) {
    // Ended in the middle of the view: DOS frees a program's memory at its end anyway.
    FUZZ_CHECK(code == 35, "a user break ends the program with 35");
  } else {
    FUZZ_CHECK(Run.ListBack, "the list comes back after the view");
    FUZZ_CHECK(code == 0, "F0 ends the program with 0");
    FUZZ_CHECK(Dos.LiveBlocks.empty(), "no block is left at the end");
  }
  return 0;
}
