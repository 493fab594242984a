// What the host reads off the screen: the list's folder and highlight, the long names
// behind them, and the screen a program ends with.
#include "host/screen_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/keyscript.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

// At every wait for a key: what the screen shows, then the next key of the script.
struct Seen {
  bool Shown;
  std::string Folder, Name, HostName, HostFolder;
};
struct Watch {
  std::vector<ScriptToken> Keys;
  size_t Next;
  std::vector<Seen> Log;
};
Watch Watcher;

void WatchingWait() {
  const ListScreen list = ReadListScreen();
  Seen seen{list.Shown, list.Folder, list.Name, "", ""};
  HighlightedHostNames(list, seen.HostName, seen.HostFolder);
  Watcher.Log.push_back(seen);
  if (Watcher.Next < Watcher.Keys.size()) {
    KeyboardPush(Watcher.Keys[Watcher.Next++].Byte);
  } else {
    KeyboardPushBreak();
  }
}

void NoPoll() {}

class ScreenTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pictora_screen_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::filesystem::path samples = std::filesystem::path(PICTORA_SOURCE_DIR) / "samples";
    std::filesystem::create_directories(dir_ / "pics" / "empty");
    for (const char* name : {"a.gif", "Plasma Long Name.gif", "zz long.gif"})
      std::filesystem::copy_file(samples / "sunset.gif", dir_ / "pics" / name);
  }
  void TearDown() override {
    Host = HostLink{};
    std::filesystem::remove_all(dir_);
  }
  int Run(const std::string& script, uint32_t memoryKiB = 512) {
    MachineSetup setup;
    setup.Drives = {{'C', dir_.string()}};
    setup.WorkingDirectory = (dir_ / "pics").string();
    setup.MemoryKiB = memoryKiB;
    std::string error;
    EXPECT_TRUE(MachineReset(setup, &error)) << error;
    ProgramReset();
    Watcher = Watch{};
    EXPECT_TRUE(ParseKeyScript(script, Watcher.Keys, &error)) << error;
    Host = HostLink{WatchingWait, NoPoll, nullptr};
    return RunProgram(ProgramEntry);
  }
  std::filesystem::path dir_;
};

TEST_F(ScreenTextTest, TheHighlightIsReadWithTheLongNameBehindIt) {
  // The list: A.GIF, PLASMA~1.GIF, ZZLONG~1.GIF; a picture; a folder with no pictures.
  Run("<Right><Right><Right><Left><Enter> <F5>EMPTY<Enter>");
  const std::string pics = (dir_ / "pics").string();
  const struct {
    bool Shown;
    const char *Name, *HostName;
  } expected[] = {
      {true, "A.GIF", "a.gif"},
      {true, "PLASMA~1.GIF", "Plasma Long Name.gif"},
      {true, "ZZLONG~1.GIF", "zz long.gif"},
      {true, "A.GIF", "a.gif"},  // Right from the last name wraps to the first
      {true, "ZZLONG~1.GIF", "zz long.gif"},
      {false, "", ""},  // the picture
      {true, "ZZLONG~1.GIF", "zz long.gif"},
      {true, "ZZLONG~1.GIF", "zz long.gif"},  // the prompt leaves the highlight standing
  };
  ASSERT_GE(Watcher.Log.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Seen& seen = Watcher.Log[i];
    EXPECT_EQ(seen.Shown, expected[i].Shown) << i;
    if (!expected[i].Shown) continue;
    EXPECT_EQ(seen.Folder, "C:\\PICS") << i;
    EXPECT_EQ(seen.Name, expected[i].Name) << i;
    EXPECT_EQ(seen.HostName, expected[i].HostName) << i;
    EXPECT_EQ(seen.HostFolder, pics) << i;
  }
  // In the folder without pictures nothing is highlighted.
  const Seen& empty = Watcher.Log.back();
  EXPECT_TRUE(empty.Shown);
  EXPECT_EQ(empty.Folder, "C:\\PICS\\EMPTY");
  EXPECT_EQ(empty.Name, "");
  EXPECT_EQ(empty.HostName, "");
}

TEST_F(ScreenTextTest, OnlyAnEndingWithTextOnTheScreenIsKept) {
  const struct {
    std::string Script;
    uint32_t MemoryKiB;
    int ExitCode;
    const char* Kept;  // nullptr: nothing kept
  } cases[] = {
      {"<F0>", 512, 0, nullptr},  // the clean ending clears the screen
      {"", 512, 35, nullptr},     // a user break is the user's own doing
      {"<Enter>", 0, 0, "Insufficient memory available!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.Script, c.MemoryKiB), c.ExitCode) << c.Script;
    const std::string kept = EndingScreenText();
    if (!c.Kept) {
      EXPECT_EQ(kept, "") << c.Script;
      continue;
    }
    EXPECT_NE(kept.find(c.Kept), std::string::npos) << kept;
    // Rows as a person reads them: no trailing spaces, no blank rows at either end.
    EXPECT_TRUE(kept.starts_with("                PICTORA Version 2.1")) << kept;
    EXPECT_EQ(kept.find(" \n"), std::string::npos) << kept;
    EXPECT_FALSE(kept.ends_with("\n\n")) << kept;
  }
}

}  // namespace
