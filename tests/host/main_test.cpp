// The host program as users and scripts start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

  // Runs the program in the test's folder with no display, stdin closed (or input), no
  // settings file but one the test writes, scratch files in the test's folder.
  ProgramRun Start(const std::vector<std::string>& args, const char* output = ">out.txt",
                   const std::string& input = "</dev/null") {
    return Run("", args, input + " " + output);
  }
  // The same with a pipe from source (a shell command) as standard input.
  ProgramRun StartPiped(const std::string& source, const std::vector<std::string>& args) {
    return Run(source + " | ", args, ">out.txt");
  }
  ProgramRun Run(const std::string& before, const std::vector<std::string>& args,
                 const std::string& redirections) {
    std::string command = "cd " + ShellQuote(dir_.string()) + " && " + before +
                          "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                          "XDG_CONFIG_HOME=" + ShellQuote((dir_ / "config").string()) +
                          " TMPDIR=" + ShellQuote(dir_.string()) + " timeout 20 " +
                          ShellQuote(PICTORA_BINARY);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " " + redirections + " 2>err.txt";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(dir_ / "out.txt"),
                   ReadWholeFile(dir_ / "err.txt")};
    return run;
  }

  struct TerminalRun {
    bool Input = false;        // standard input is the terminal, else the file InputFile
    bool Output = false;       // standard output is the terminal, else out.txt
    bool Controlling = false;  // the terminal is the program's controlling terminal
    std::string InputFile = "/dev/null";
    std::string Typed;  // typed into the terminal again and again until the program ends
  };
  static TerminalRun How(bool input, bool output, bool controlling,
                         std::string inputFile = "/dev/null", std::string typed = "") {
    return {input, output, controlling, std::move(inputFile), std::move(typed)};
  }
  // Runs the program in a session of its own with a pseudo-terminal as its standard input,
  // its output or both, as a person's terminal would be.
  ProgramRun StartOnTerminal(const std::vector<std::string>& args, const TerminalRun& how) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {-2, "", ""};
    const std::string slave = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int terminal = ::open(slave.c_str(), O_RDWR | (how.Controlling ? 0 : O_NOCTTY));
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      const int in = how.Input ? terminal : ::open(how.InputFile.c_str(), O_RDONLY);
      const int out = how.Output ? terminal : ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) ::unsetenv(name);
      ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      ::setenv("TMPDIR", dir_.c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      std::vector<std::string> all = {PICTORA_BINARY};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(PICTORA_BINARY, argv.data());
      ::_exit(127);
    }
    std::string shown;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      if (!how.Typed.empty() && ::write(master, how.Typed.data(), how.Typed.size()) < 0) break;
      pollfd fd{master, POLLIN, 0};
      while (::poll(&fd, 1, 100) > 0) {
        char chunk[4096];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        shown.append(chunk, size_t(n));
      }
    }
    ::close(master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            how.Output ? shown : ReadWholeFile(dir_ / "out.txt"), ReadWholeFile(dir_ / "err.txt")};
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
      {{"--headless", "--drive=C=.", "--drive=c=/"}, "names drive C twice", 2},
      {{"--terminal", "--headless"}, "--terminal and --headless", 2},
      // Standard output a file, standard input closed: escape codes into the file.
      {{"--terminal"}, "--terminal: standard output is not a terminal", 2},
      {{"--terminal", "-"}, "--terminal: standard output is not a terminal", 2},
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

// ---- The settings file, as the program reads it.

TEST_F(HostProgramTest, TheSettingsFileSetsUpTheRunAndTheCommandLineWins) {
  std::filesystem::copy_file(std::filesystem::path(PICTORA_SOURCE_DIR) / "samples" / "sunset.gif",
                             dir_ / "sunset.gif");
  const std::filesystem::path file = dir_ / "config" / "pictora" / "pictora.conf";
  std::filesystem::create_directories(file.parent_path());
  const std::string settings =
      "# the test's machine\ndrive = C=" + dir_.string() + "\nmemory = 0\n\nscale = integer\n";
  std::ofstream(file) << settings;
  const auto written = std::filesystem::last_write_time(file);
  const struct {
    std::vector<std::string> Args;
    const char* Err;  // in standard error; "" for nothing
    bool OnTheFilesDrive;
  } cases[] = {
      // The file's drive and its memory, too little for a view.
      {{"--headless", "--keys=<text:list.txt><Enter>"}, "Insufficient memory available!", true},
      // The command line's memory wins.
      {{"--headless", "--memory=512", "--keys=<text:list.txt><Enter><text:view.txt><Enter><F0>"},
       "",
       true},
      // Without the file, C is the host root, and the test's folder somewhere below it.
      {{"--headless", "--no-config", "--keys=<text:list.txt><Enter><text:view.txt><Enter><F0>"},
       "",
       false},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Start(c.Args);
    EXPECT_EQ(run.ExitCode, 0) << c.Args.back() << run.Err;
    if (*c.Err == 0) {
      EXPECT_EQ(run.Err, "") << c.Args.back();
    } else {
      EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    }
    const std::string list = ReadWholeFile(dir_ / "list.txt");
    EXPECT_EQ(list.find("GIF files in directory C:\\ ") != std::string::npos, c.OnTheFilesDrive)
        << list;
  }
  // The program never writes it.
  EXPECT_EQ(ReadWholeFile(file), settings);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);

  // A line it cannot use: the file, the line, exit 2, and nothing run.
  std::ofstream(file) << "scale = integer\n# fine so far\nmemory = lots\n";
  const ProgramRun bad = Start({"--headless", "--keys=<shot:never.png><F0>"});
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_NE(bad.Err.find("pictora: " + file.string() + ":3: memory wants a size in KiB"),
            std::string::npos)
      << bad.Err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never.png"));
  // --no-config leaves it unread, --config reads another.
  EXPECT_EQ(Start({"--headless", "--no-config", "--keys=<F0>"}).ExitCode, 0);
  std::ofstream(dir_ / "other.conf") << "memory = 0\ndrive = C=" << dir_.string() << "\n";
  const ProgramRun other = Start({"--headless", "--config=other.conf", "--keys=<Enter>"});
  EXPECT_EQ(other.ExitCode, 0);
  EXPECT_NE(other.Err.find("Insufficient memory available!"), std::string::npos) << other.Err;
}

// ---- --terminal where there is no terminal.

TEST_F(HostProgramTest, TheTerminalIsRefusedWhereItWouldWriteIntoAPipe) {
  const struct {
    TerminalRun How;
    std::vector<std::string> Args;
    int ExitCode;
    const char* Err;
  } cases[] = {
      {How(true, false, true), {"--terminal"}, 2, "--terminal: standard output is not a terminal"},
      {How(false, true, true), {"--terminal"}, 2, "--terminal: standard input is not a terminal"},
      // The picture on standard input and no terminal to read keys from.
      {How(false, true, false, "sunset.gif"),
       {"--terminal", "-"},
       2,
       "no terminal (/dev/tty) to read keys from"},
      // Both a terminal: it runs.
      {How(true, true, true), {"--terminal", "--keys=<F0>"}, 0, ""},
  };
  std::filesystem::copy_file(std::filesystem::path(PICTORA_SOURCE_DIR) / "samples" / "sunset.gif",
                             dir_ / "sunset.gif");
  for (const auto& c : cases) {
    const ProgramRun run = StartOnTerminal(c.Args, c.How);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Err << ": " << run.Err;
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    if (c.ExitCode == 2) {
      EXPECT_EQ(run.Out, "") << c.Err;  // not one escape code
    }
  }
}

// ---- A picture on standard input.

class StdinPictureTest : public HostProgramTest {
 protected:
  void SetUp() override {
    HostProgramTest::SetUp();
    std::filesystem::copy_file(std::filesystem::path(PICTORA_SOURCE_DIR) / "samples" / "sunset.gif",
                               dir_ / "sunset.gif");
  }
  // No scratch folder is left behind (TMPDIR is the test's folder).
  void ExpectNoScratchLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_FALSE(entry.path().filename().string().starts_with("pictora-stdin")) << entry.path();
  }
};

TEST_F(StdinPictureTest, IsShownAtOnceAsTheOneFileOfADriveOfItsOwn) {
  ASSERT_EQ(Start({"--headless", "--drive=C=" + dir_.string(), "sunset.gif", "--keys",
                   "<shot:given.png><Enter><F0>"})
                .ExitCode,
            0);
  // From a pipe, as curl gives it, and from a redirected file.
  for (const bool piped : {true, false}) {
    const std::vector<std::string> args = {"--headless", "-", "--keys",
                                           "<shot:piped.png><Enter><text:list.txt><F0>"};
    const ProgramRun run =
        piped ? StartPiped("cat sunset.gif", args) : Start(args, ">out.txt", "<sunset.gif");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadWholeFile(dir_ / "piped.png"), ReadWholeFile(dir_ / "given.png")) << piped;
    const std::string list = ReadWholeFile(dir_ / "list.txt");
    // C stays the host root; the picture's drive is the next letter, and holds it alone.
    EXPECT_NE(list.find("GIF files in directory D:\\ "), std::string::npos) << list;
    EXPECT_NE(list.find("\n STDIN.GIF" + std::string(70, ' ')), std::string::npos) << list;
    ExpectNoScratchLeft();
  }
}

TEST_F(StdinPictureTest, ShowsAPicturePastTheEightyTheListHolds) {
  // 81 pictures: the last is not on the list, so a FILE cannot show it; through standard
  // input it is the one file of its drive.
  std::filesystem::create_directories(dir_ / "many");
  for (int i = 100; i <= 180; ++i)
    std::filesystem::copy_file(dir_ / "sunset.gif",
                               dir_ / "many" / ("p" + std::to_string(i) + ".gif"));
  const ProgramRun file = Start({"--headless", "many/p180.gif", "--keys=<F0>"});
  EXPECT_EQ(file.ExitCode, 1);
  EXPECT_NE(file.Err.find("is not among the 80 names the list shows"), std::string::npos)
      << file.Err;
  const ProgramRun piped =
      Start({"--headless", "-", "--keys=<shot:p180.png><Enter><F0>"}, ">out.txt", "<many/p180.gif");
  EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
  ASSERT_EQ(Start({"--headless", "--drive=C=" + dir_.string(), "sunset.gif", "--keys",
                   "<shot:given.png><Enter><F0>"})
                .ExitCode,
            0);
  EXPECT_EQ(ReadWholeFile(dir_ / "p180.png"), ReadWholeFile(dir_ / "given.png"));
}

TEST_F(StdinPictureTest, NothingUsableOnStandardInputIsRefused) {
  const ProgramRun empty = Start({"--headless", "-", "--keys=<F0>"});
  EXPECT_EQ(empty.ExitCode, 1);
  EXPECT_NE(empty.Err.find("standard input is empty"), std::string::npos) << empty.Err;
  // 16 MiB is read (and refused by the program as no GIF); a byte more is not.
  const ProgramRun most =
      StartPiped("head -c 16777216 /dev/zero", {"--headless", "-", "--keys=<Enter><F0>"});
  EXPECT_EQ(most.ExitCode, 0) << most.Err;
  const ProgramRun more =
      StartPiped("head -c 16777217 /dev/zero", {"--headless", "-", "--keys=<F0>"});
  EXPECT_EQ(more.ExitCode, 1);
  EXPECT_NE(more.Err.find("more than 16 MiB"), std::string::npos) << more.Err;
  // A person's terminal: nothing was piped in.
  const ProgramRun typed =
      StartOnTerminal({"--headless", "-", "--keys=<F0>"}, How(true, false, true));
  EXPECT_EQ(typed.ExitCode, 1);
  EXPECT_NE(typed.Err.find("standard input is a terminal"), std::string::npos) << typed.Err;
  ExpectNoScratchLeft();
}

TEST_F(StdinPictureTest, TheTerminalTakesItsKeysFromTheControllingTerminal) {
  // Standard input is the picture; End (F0) typed on the terminal leaves the picture and
  // then the list. Keys read from the spent pipe would never end the run with 0.
  const ProgramRun run =
      StartOnTerminal({"--terminal", "-"}, How(false, true, true, "sunset.gif", "\x1b[F"));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  ExpectNoScratchLeft();
}

TEST_F(StdinPictureTest, TheBatchRendersItAsStdin) {
  const ProgramRun run = StartPiped("cat sunset.gif", {"--render=out", "-", "sunset.gif"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err << run.Out;
  EXPECT_EQ(ReadWholeFile(dir_ / "out" / "STDIN.png"), ReadWholeFile(dir_ / "out" / "sunset.png"));
  EXPECT_NE(ReadWholeFile(dir_ / "out" / "sheet-1.html").find("STDIN.GIF"), std::string::npos);
  // A refused picture is named as it was given.
  const ProgramRun refused = StartPiped("echo not a picture", {"--render=out2", "-"});
  EXPECT_EQ(refused.ExitCode, 0) << refused.Err;
  EXPECT_NE(refused.Out.find("refused -: "), std::string::npos) << refused.Out;
  ExpectNoScratchLeft();
}

}  // namespace
