// The keyboard side: the input's bytes are raw key bytes typed into the whole program over
// a small folder of pictures (moves, F5 and the line editor, views, Escape, anything).
// Every byte goes to a blocking read, except that now and then one arrives while the
// program only polls (during decoding). When the bytes run out, F0 and then user breaks
// end it. Whenever the list is on the screen no block is held and no file open; the
// current directory always fits what DOS holds; the program ends with 0 (F0) or 35 (a user
// break, which may end a view midway: DOS frees a program's memory at its end anyway).
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

constexpr uint8_t F0 = 0x96;
constexpr uint32_t PollsPerKey = 16;  // a byte reaches a poll at most this often
constexpr int MaxBreaks = 8;

struct KeysRun {
  const uint8_t* Keys;
  size_t Size, Next;
  uint32_t Polls;
  bool F0Sent;
  int Breaks;
};
KeysRun Run;

void CheckMachine() {
  FUZZ_CHECK(ReadCurrentDir(0).size() <= 2 + DosMaxCurrentDir, "DOS's current directory fits");
  for (const auto& [letter, drive] : Dos.Drives)
    FUZZ_CHECK(drive.CurrentDir.size() + 1 <= DosMaxCurrentDir, "every drive's directory fits");
}

void WaitInput() {
  CheckMachine();
  if (fuzz::ListShown()) {
    FUZZ_CHECK(Dos.LiveBlocks.empty(), "no block is held while the list is shown");
    FUZZ_CHECK(Dos.OpenFiles.empty(), "no file is open while the list is shown");
  }
  if (Run.Next < Run.Size) {
    KeyboardPush(Run.Keys[Run.Next++]);
  } else if (!Run.F0Sent) {
    Run.F0Sent = true;
    KeyboardPush(F0);
  } else {
    FUZZ_CHECK(++Run.Breaks <= MaxBreaks, "user breaks end the program");
    KeyboardPushBreak();
  }
}

void PollInput() {
  if (++Run.Polls % PollsPerKey != 0 || !Keyboard.Queue.empty() || Run.Next >= Run.Size) return;
  KeyboardPush(Run.Keys[Run.Next++]);
}

// C: pics of each kind the viewer asks about, a folder of them, a folder with a long
// name, a link to its own folder, and something that is no picture.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = fuzz::ScratchFolder("keys");
    auto put = [&](const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
      fuzz::WriteFile(p, bytes.data(), bytes.size());
    };
    put(f / "small.gif", fuzz::TinyGif(12, 9));
    put(f / "wide.gif", fuzz::TinyGif(650, 2));
    put(f / "tall.gif", fuzz::TinyGif(3, 230, true));
    put(f / "mid.gif", fuzz::TinyGif(400, 3));
    put(f / "not a picture.gif", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'});
    std::filesystem::create_directories(f / "SUB" / "DEEPER");
    std::filesystem::create_directories(f / "a folder with a long name");
    put(f / "SUB" / "in sub.gif", fuzz::TinyGif(5, 5));
    put(f / "SUB" / "DEEPER" / "X.GIF", fuzz::TinyGif(1, 1));
    std::filesystem::create_directory_symlink(".", f / "SUB" / "SELF");
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run = KeysRun{data, size, 0, 0, false, 0};
  fuzz::StartMachine({{'C', Folder()}, {'D', Folder() / "SUB"}}, Folder());
  const int code = fuzz::RunWholeProgram(WaitInput, PollInput);
  FUZZ_CHECK(code == 0 || code == 35, "the program ends with F0 or a user break");
  FUZZ_CHECK(code != 0 || Dos.LiveBlocks.empty(), "F0 leaves no block held");
  FUZZ_CHECK(Dos.OpenFiles.empty(), "no file is left open at the end");
  CheckMachine();
  return 0;
}
