// The host program as users and scripts start it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct ProgramRun {
  int ExitCode;
  std::string Out, Err;
};

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pictora_main_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program in the test's folder with no display, stdin closed.
  ProgramRun Start(const std::vector<std::string>& args, const char* output = ">out.txt") {
    std::string command = "cd " + Quote(dir_.string()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                          "timeout 20 " + Quote(PICTORA_BINARY);
    for (const std::string& a : args) command += " " + Quote(a);
    command += std::string(" </dev/null ") + output + " 2>err.txt";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "out.txt"),
                   Slurp(dir_ / "err.txt")};
    return run;
  }
  std::filesystem::path dir_;
};

TEST_F(HostProgramTest, HelpPrintsUsageAndEnds) {
  const ProgramRun run = Start({"--help", "--headless"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Out.find("--keys SCRIPT"), std::string::npos) << run.Out;
}

TEST_F(HostProgramTest, StartUpErrorsAreReportedBeforeTheMachineStarts) {
  const struct {
    std::vector<std::string> Args;
    const char* Named;
  } cases[] = {
      {{"--headless", "--keys", "ab<Bogus>"}, "<Bogus>"},
      {{"--headless", "--memory", "lots"}, "--memory"},
      {{"--headless", "--drive", "5"}, "--drive"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Start(c.Args);
    EXPECT_EQ(run.ExitCode, 1) << c.Named;
    EXPECT_NE(run.Err.find(c.Named), std::string::npos) << run.Err;
  }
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
  EXPECT_NE(Slurp(dir_ / "list.txt").find("PICTORA Version 2.1"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "list.png"));
}

TEST_F(HostProgramTest, HeadlessViewerEndsWithAUserBreakWhenKeysRunOut) {
  const ProgramRun run = Start({"--headless", "--drive", "C=" + dir_.string()});
  EXPECT_EQ(run.ExitCode, 35) << run.Err;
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
