// The host program as users and scripts start it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.h"

namespace {

struct ProgramRun {
  int ExitCode;
  std::string Out, Err;
};

class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pictora_main_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program in the test's folder with no display, stdin closed.
  ProgramRun Start(const std::vector<std::string>& args, const char* output = ">out.txt") {
    std::string command = "cd " + ShellQuote(dir_.string()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                          "timeout 20 " + ShellQuote(PICTORA_BINARY);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += std::string(" </dev/null ") + output + " 2>err.txt";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(dir_ / "out.txt"),
                   ReadWholeFile(dir_ / "err.txt")};
    return run;
  }
  std::filesystem::path dir_;
};

TEST_F(HostProgramTest, HelpPrintsUsageAndEnds) {
  const ProgramRun run = Start({"--help", "--headless"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Out.find("--keys=SCRIPT"), std::string::npos) << run.Out;
}

TEST_F(HostProgramTest, StartUpErrorsAreReportedBeforeTheMachineStarts) {
  std::filesystem::create_directories(dir_ / "pics");
  std::ofstream(dir_ / "pics" / "notes.txt") << "not a picture\n";
  const struct {
    std::vector<std::string> Args;
    const char* Named;
    int ExitCode;
  } cases[] = {
      // The command line cannot be read: the reason, the usage, 2.
      {{"--headless", "--keys", "ab<Bogus>"}, "<Bogus>", 2},
      {{"--headless", "--memory", "lots"}, "--memory", 2},
      {{"--headless", "--memory=abc"}, "--memory", 2},
      {{"--headless", "--drive", "5"}, "--drive", 2},
      {{"--headless", "--bogus"}, "--bogus", 2},
      {{"--headless", "-q"}, "-q", 2},
      {{"--headless", "--keys"}, "--keys", 2},
      {{"--headless", "pics", "pics"}, "one FOLDER or FILE", 2},
      {{"--render", "out"}, "--render", 2},
      {{"--render=out", "--answers=yq", "pics"}, "--answers", 2},
      {{"--render=out", "--jobs=0", "pics"}, "--jobs", 2},
      {{"--headless", "--view-width=801"}, "--view-width", 2},
      {{"--headless", "--view-width=100"}, "--view-width", 2},
      // It can be read but not used: the reason, 1.
      {{"--headless", "no/such/folder"}, "no/such/folder", 1},
      {{"--headless", "--drive=C=.", "pics/notes.txt"}, "NOTES.TXT", 1},
      {{"--headless", "--drive", "C=no/such/folder"}, "no/such/folder", 1},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Start(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Named;
    EXPECT_NE(run.Err.find(c.Named), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("Usage: pictora") != std::string::npos, c.ExitCode == 2) << run.Err;
    EXPECT_EQ(run.Out, "") << c.Named;
  }
}

TEST_F(HostProgramTest, VersionPrintsOneLine) {
  for (const char* option : {"--version", "-V"}) {
    const ProgramRun run = Start({option});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Out.starts_with("pictora ")) << run.Out;
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << run.Out;
  }
}

// A folder of pictures as a user keeps them: long names, a file that is no picture, a
// folder. DOS lists A.GIF ... F.GIF, then the long name's alias PLASMA~1.GIF: the 7th
// name, row 2 column 2 of the grid.
class StartPathTest : public HostProgramTest {
 protected:
  void SetUp() override {
    HostProgramTest::SetUp();
    const std::filesystem::path samples = std::filesystem::path(PICTORA_SOURCE_DIR) / "samples";
    pics_ = dir_ / "pics";
    std::filesystem::create_directories(pics_ / "sub");
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif", "e.gif", "f.gif"})
      std::filesystem::copy_file(samples / "sunset.gif", pics_ / name);
    std::filesystem::copy_file(samples / "plasma.gif", pics_ / "Plasma Long Name.gif");
    std::ofstream(pics_ / "notes.txt") << "not a picture\n";
  }
  // The test's folder as drive C: the names of a shared folder such as /tmp change while
  // other tests run.
  std::string Drive() const { return "--drive=C=" + dir_.string(); }
  std::filesystem::path pics_;
};

TEST_F(StartPathTest, AFolderStartsTheListInIt) {
  for (const std::string& folder : {std::string("pics"), pics_.string(), std::string("pics/")}) {
    const ProgramRun run = Start({"--headless", Drive(), folder, "--keys", "<text:list.txt><F0>"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string list = ReadWholeFile(dir_ / "list.txt");
    EXPECT_NE(list.find("GIF files in directory C:\\PICS "), std::string::npos) << list;
    EXPECT_NE(list.find(" A.GIF          B.GIF          C.GIF          D.GIF          E.GIF"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find(" F.GIF          PLASMA~1.GIF"), std::string::npos) << list;
  }
}

TEST_F(StartPathTest, AFileIsHighlightedAndShownAsTypedByHand) {
  // What a user gets by moving to the picture and pressing Enter ...
  ASSERT_EQ(Start({"--headless", Drive(), "pics", "--keys",
                   "<Down><Right><Enter><shot:typed.png><Enter><F0>"})
                .ExitCode,
            0);
  // ... the FILE gives at once, and the keys of --keys follow it.
  const ProgramRun run = Start({"--headless", Drive(), "pics/Plasma Long Name.gif", "--keys",
                                "<shot:given.png><Enter><F0>"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const std::string typed = ReadWholeFile(dir_ / "typed.png"),
                    given = ReadWholeFile(dir_ / "given.png");
  EXPECT_FALSE(typed.empty());
  EXPECT_EQ(typed, given);
  // The picture, not the list: the list shot differs.
  ASSERT_EQ(Start({"--headless", Drive(), "pics", "--keys", "<shot:list.png><F0>"}).ExitCode, 0);
  EXPECT_NE(ReadWholeFile(dir_ / "list.png"), given);

  // The first name needs no move; a file given with its folder's path or alone.
  ASSERT_EQ(Start({"--headless", Drive(), "pics", "--keys", "<Enter><shot:first.png><Enter><F0>"})
                .ExitCode,
            0);
  for (const std::string& file : {(pics_ / "a.gif").string(), std::string("pics/a.gif")}) {
    ASSERT_EQ(
        Start({"--headless", Drive(), file, "--keys", "<shot:again.png><Enter><F0>"}).ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir_ / "again.png"), ReadWholeFile(dir_ / "first.png")) << file;
  }
}

TEST_F(StartPathTest, AFolderOutsideEveryDriveOrTooDeepGetsADriveOfItsOwn) {
  std::filesystem::create_directories(dir_ / "other");
  // Nine folders of eight letters: 80 characters to DOS, past the 64 of its current
  // directory.
  std::filesystem::path deep = dir_;
  for (int i = 0; i < 9; ++i) deep /= "FOLDER0" + std::to_string(i);
  std::filesystem::create_directories(deep / "sub");
  const struct {
    std::string Drive, Folder;
    const char* Shown;
  } cases[] = {
      {"C=" + (dir_ / "other").string(), "pics", "GIF files in directory D:\\ "},
      {"D=" + (dir_ / "other").string(), "pics", "GIF files in directory C:\\ "},
      {"C=" + dir_.string(), deep.string(), "GIF files in directory D:\\ "},
  };
  for (const auto& c : cases) {
    // F5 works inside it: into the subfolder, whose list is empty.
    std::filesystem::create_directories(dir_ / c.Folder / "sub");
    const ProgramRun run = Start({"--headless", "--drive", c.Drive, c.Folder, "--keys",
                                  "<text:list.txt><F5>SUB<Enter><text:sub.txt><F0>"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(ReadWholeFile(dir_ / "list.txt").find(c.Shown), std::string::npos)
        << ReadWholeFile(dir_ / "list.txt");
    EXPECT_NE(ReadWholeFile(dir_ / "sub.txt").find(":\\SUB "), std::string::npos)
        << ReadWholeFile(dir_ / "sub.txt");
  }
  // Without a FOLDER the working directory is not moved to a drive of its own.
  const ProgramRun run = Start({"--headless", "--drive", "C=" + (dir_ / "other").string()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("outside every drive"), std::string::npos) << run.Err;
}

TEST_F(HostProgramTest, WithoutADisplayTheWindowIsRefused) {
  // A console with a graphics device could still open a window there.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "a direct-rendering device exists";
  const ProgramRun run = Start({});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("--headless"), std::string::npos) << run.Err;
}

TEST_F(HostProgramTest, HeadlessViewerRunsTheScriptAndTakesCaptures) {
  // Relative capture paths land in the folder the program was started in.
  const ProgramRun run = Start({"--headless", "--drive", "C=" + dir_.string(), "--keys",
                                "<text:list.txt><shot:list.png><F0>"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(ReadWholeFile(dir_ / "list.txt").find("PICTORA Version 2.1"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "list.png"));
}

TEST_F(HostProgramTest, CaptureToDashGoesToStandardOutput) {
  // The same screen written to a file and to "-" gives the same bytes, and nothing else
  // reaches the standard output.
  for (const char* kind : {"shot", "view", "text"}) {
    const std::string token = std::string("<") + kind + ":";
    const ProgramRun file =
        Start({"--headless", "--drive", "C=" + dir_.string(), "--keys", token + "file.out><F0>"});
    const ProgramRun dash =
        Start({"--headless", "--drive", "C=" + dir_.string(), "--keys", token + "-><F0>"});
    EXPECT_EQ(dash.ExitCode, 0) << kind << ": " << dash.Err;
    const std::string expected = ReadWholeFile(dir_ / "file.out");
    EXPECT_FALSE(expected.empty()) << kind;
    EXPECT_TRUE(dash.Out == expected) << kind << ": " << dash.Out.size() << " bytes on stdout";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "-")) << kind;
  }
}

TEST_F(HostProgramTest, TheFourThreePictureTakesItsWidthFromTheCommandLine) {
  // Width and height from the PNG's header (IHDR, big-endian, at bytes 16 and 20).
  const auto size = [](const std::string& png) {
    const auto word = [&](size_t at) {
      return png.size() < at + 4
                 ? 0u
                 : uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                       uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    };
    return std::to_string(word(16)) + "x" + std::to_string(word(20));
  };
  const struct {
    std::vector<std::string> Width;
    const char* Size;
  } cases[] = {
      {{}, "1280x960"}, {{"--view-width=800"}, "800x600"}, {{"--view-width=2048"}, "2048x1536"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--drive", "C=" + dir_.string(), "--keys",
                                     "<view:v.png><F0>"};
    args.insert(args.end(), c.Width.begin(), c.Width.end());
    const ProgramRun run = Start(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(size(ReadWholeFile(dir_ / "v.png")), c.Size);
  }
}

TEST_F(HostProgramTest, HeadlessViewerEndsWithAUserBreakWhenKeysRunOut) {
  const ProgramRun run = Start({"--headless", "--drive", "C=" + dir_.string()});
  EXPECT_EQ(run.ExitCode, 35) << run.Err;
}

TEST_F(HostProgramTest, AScreenTheProgramEndsWithIsWrittenToStandardError) {
  const std::string drive = "--drive=C=" + dir_.string();
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    const char* Err;  // what stderr holds, "" for nothing at all
    bool Screen;      // and the screen's text after it
  } cases[] = {
      {{"--headless", drive, "--keys=<F0>"}, 0, "", false},
      // A user break: no screen to keep; the script's end said.
      {{"--headless", drive},
       35,
       "pictora: the key script ran out while the program waited for a key: a user break\n",
       false},
      // No memory for the view: the list and the message, as the screen shows them.
      {{"--headless", drive, "--memory=0", "--keys=<Enter>"},
       0,
       "Insufficient memory available!",
       true},
  };
  std::filesystem::copy_file(std::filesystem::path(PICTORA_SOURCE_DIR) / "samples" / "sunset.gif",
                             dir_ / "sunset.gif");
  for (const auto& c : cases) {
    const ProgramRun run = Start(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.back();
    if (*c.Err == 0) {
      EXPECT_EQ(run.Err, "") << c.Args.back();
      continue;
    }
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    if (!c.Screen) {
      EXPECT_EQ(run.Err, c.Err);
      continue;
    }
    EXPECT_NE(run.Err.find("GIF files in directory C:\\\n\n SUNSET.GIF\n"), std::string::npos)
        << run.Err;
  }
}

TEST_F(HostProgramTest, HelpIntoAClosedOutputFails) {
  const ProgramRun run = Start({"--help"}, ">&-");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("help"), std::string::npos) << run.Err;
}

TEST_F(HostProgramTest, ACaptureThatCannotBeWrittenFailsTheRun) {
  const std::string drive = "C=" + dir_.string();
  const struct {
    const char* Keys;
    int ExitCode;  // the program's own failure stands
  } cases[] = {
      {"<text:no/such/folder/list.txt><F0>", 1},
      {"<shot:no/such/folder/list.png>", 35},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Start({"--headless", "--drive", drive, "--keys", c.Keys});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Keys;
    EXPECT_NE(run.Err.find("no/such/folder/list."), std::string::npos) << run.Err;
    if (c.ExitCode == 1) {
      EXPECT_NE(run.Err.find("1 capture could not be written"), std::string::npos) << run.Err;
    }
  }
}

TEST_F(HostProgramTest, ACaptureToDashGoesToStandardOutput) {
  const ProgramRun run =
      Start({"--headless", "--drive", "C=" + dir_.string(), "--keys", "<text:-><F0>"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("PICTORA Version 2.1"), std::string::npos) << run.Out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "-"));
}

}  // namespace
