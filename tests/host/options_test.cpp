#include "host/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "host/report.h"
#include "support/files.h"

namespace {

bool Parse(std::vector<std::string> args, HostOptions& options, std::string* error) {
  args.insert(args.begin(), "pictora");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseHostOptions(int(args.size()), argv.data(), options, error);
}

HostOptions ParseOk(std::vector<std::string> args) {
  HostOptions options;
  std::string error;
  EXPECT_TRUE(Parse(args, options, &error)) << error;
  return options;
}

TEST(HostOptionsParse, DefaultsWithoutArguments) {
  const HostOptions o = ParseOk({});
  EXPECT_FALSE(o.Headless);
  EXPECT_FALSE(o.HasKeys);
  EXPECT_FALSE(o.Help);
  EXPECT_FALSE(o.Version);
  EXPECT_EQ(o.Machine.MemoryKiB, 512u);
  EXPECT_TRUE(o.Machine.InterlaceAvailable);
  EXPECT_TRUE(o.Machine.Drives.empty());  // C = the host root, chosen by the machine
  EXPECT_EQ(o.Aspect, FrameAspect::Crt43);
  EXPECT_EQ(o.Scaling, FrameScaling::Sharp);
  EXPECT_FALSE(o.Fullscreen);
  EXPECT_EQ(o.StartPath, "");
}

TEST(HostOptionsParse, EveryOptionSetsItsField) {
  const HostOptions o =
      ParseOk({"--headless", "--keys", "a<Enter>", "--memory", "128", "--no-interlace", "--drive",
               "c=/tmp", "--drive", "D=/srv/pics", "--aspect", "square", "--scale", "integer",
               "--fullscreen", "--help", "--version"});
  EXPECT_TRUE(o.Headless);
  EXPECT_TRUE(o.HasKeys);
  EXPECT_EQ(o.KeyScript, "a<Enter>");
  EXPECT_EQ(o.Machine.MemoryKiB, 128u);
  EXPECT_FALSE(o.Machine.InterlaceAvailable);
  const std::vector<std::pair<char, std::string>> drives = {{'C', "/tmp"}, {'D', "/srv/pics"}};
  EXPECT_EQ(o.Machine.Drives, drives);
  EXPECT_EQ(o.Aspect, FrameAspect::Square);
  EXPECT_EQ(o.Scaling, FrameScaling::Integer);
  EXPECT_TRUE(o.Fullscreen);
  EXPECT_TRUE(o.Help);
  EXPECT_TRUE(o.Version);
}

TEST(HostOptionsParse, EachFormOfAnOptionMeansTheSame) {
  const struct {
    std::vector<std::string> Args;
    uint32_t MemoryKiB;
    std::string KeyScript, StartPath;
    bool Help, Version;
  } cases[] = {
      {{"--memory=64"}, 64, "", "", false, false},
      {{"--memory", "64"}, 64, "", "", false, false},
      {{"--mem=64"}, 64, "", "", false, false},  // a unique abbreviation, as getopt_long allows
      {{"--keys=a=b"}, 512, "a=b", "", false, false},                   // only the first '=' splits
      {{"--keys", "--headless"}, 512, "--headless", "", false, false},  // a value is a value
      {{"--keys="}, 512, "", "", false, false},
      {{"-h"}, 512, "", "", true, false},
      {{"--help"}, 512, "", "", true, false},
      {{"-V"}, 512, "", "", false, true},
      {{"--version"}, 512, "", "", false, true},
      {{"-hV"}, 512, "", "", true, true},
      // The path may come before, between or after the options.
      {{"pics", "--memory=64"}, 64, "", "pics", false, false},
      {{"--memory", "64", "pics/a.gif"}, 64, "", "pics/a.gif", false, false},
      // After "--" everything is the path, even what looks like an option.
      {{"--", "--memory=64"}, 512, "", "--memory=64", false, false},
      {{"-"}, 512, "", "-", false, false},
  };
  for (const auto& c : cases) {
    const HostOptions o = ParseOk(c.Args);
    EXPECT_EQ(o.Machine.MemoryKiB, c.MemoryKiB) << c.Args[0];
    EXPECT_EQ(o.KeyScript, c.KeyScript) << c.Args[0];
    EXPECT_EQ(o.StartPath, c.StartPath) << c.Args[0];
    EXPECT_EQ(o.Help, c.Help) << c.Args[0];
    EXPECT_EQ(o.Version, c.Version) << c.Args[0];
  }
}

TEST(HostOptionsParse, ValuesAndRepeats) {
  EXPECT_EQ(ParseOk({"--scale", "stretch"}).Scaling, FrameScaling::Stretch);
  EXPECT_EQ(ParseOk({"--scale", "integer", "--scale", "sharp"}).Scaling, FrameScaling::Sharp);
  EXPECT_EQ(ParseOk({"--aspect", "square", "--aspect", "4:3"}).Aspect, FrameAspect::Crt43);
  EXPECT_EQ(ParseOk({"--memory", "0"}).Machine.MemoryKiB, 0u);
  // An empty script is still a script: the headless run gets a break at the first read.
  EXPECT_TRUE(ParseOk({"--keys", ""}).HasKeys);
  // The later mapping of a letter replaces the earlier one.
  const std::vector<std::pair<char, std::string>> drives = {{'C', "/b"}};
  EXPECT_EQ(ParseOk({"--drive", "C=/a", "--drive", "c=/b"}).Machine.Drives, drives);
}

TEST(HostOptionsParse, RefusesWhatItCannotReadNamingIt) {
  const struct {
    std::vector<std::string> Args;
    const char* Named;  // the error names this
  } cases[] = {
      {{"--memory", "x"}, "--memory"},
      {{"--memory=abc"}, "--memory"},
      {{"--memory", "-1"}, "--memory"},
      {{"--memory", "12k"}, "--memory"},
      {{"--memory", ""}, "--memory"},
      {{"--memory="}, "--memory"},
      {{"--memory", "99999999"}, "--memory"},
      {{"--drive", "5"}, "--drive"},
      {{"--drive", "C"}, "--drive"},
      {{"--drive", "C="}, "--drive"},
      {{"--drive", "1=/tmp"}, "--drive"},
      {{"--drive=CD=/tmp"}, "--drive"},
      {{"--aspect", "16:9"}, "--aspect"},
      {{"--scale=smooth"}, "--scale"},
      {{"--keys"}, "--keys"},
      {{"--headless", "--memory"}, "--memory"},
      {{"--drive"}, "--drive"},
      {{"--headless=yes"}, "--headless"},
      {{"--verbose"}, "--verbose"},
      {{"--verbose=3"}, "--verbose"},
      {{"-x"}, "-x"},
      {{"-hx"}, "-x"},
      {{"--h"}, "--help, --headless"},  // ambiguous
      {{"a.gif", "b.gif"}, "b.gif"},
      {{"pics", "--headless", "more"}, "more"},
      {{""}, "empty"},
  };
  for (const auto& c : cases) {
    HostOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.Args, options, &error)) << c.Args[0];
    EXPECT_NE(error.find(c.Named), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;  // one line
  }
}

TEST(HostOptionsHelp, ListsEveryOptionOfTheTableWithinEightyColumns) {
  const std::string help = HostHelpText();
  for (const HostOption& option : HostOptionTable()) {
    std::string spelled = std::string("--") + option.Name;
    if (option.Value) spelled += std::string("=") + option.Value;
    EXPECT_NE(help.find(spelled), std::string::npos) << spelled;
    if (option.Short) {
      EXPECT_NE(help.find(std::string("-") + option.Short + ", --" + option.Name),
                std::string::npos)
          << option.Name;
    }
  }
  for (const char* also : {"Usage: pictora [options] [FOLDER | FILE]", "<shot:PATH>", "<text:PATH>",
                           "Exit status:", "35", "drive of its own"})
    EXPECT_NE(help.find(also), std::string::npos) << also;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(HostOptionsHelp, VersionNamesTheProgram) {
  const std::string version = HostVersionText();
  EXPECT_TRUE(version.starts_with("pictora ")) << version;
  EXPECT_EQ(version.back(), '\n');
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
  EXPECT_NE(HostHelpText().find(version), std::string::npos);  // the same in --help
}

}  // namespace

namespace {

// The manual documents what the program takes: every option of the table, its short
// form, and every exit status.
TEST(HostOptionsManual, NamesEveryOptionAndExitStatus) {
  const std::string manual =
      ReadWholeFile(std::string(PICTORA_SOURCE_DIR) + "/packaging/pictora.1.scd.in");
  ASSERT_FALSE(manual.empty()) << "no manual source";
  for (const HostOption& option : HostOptionTable()) {
    const std::string spelled = std::string("*--") + option.Name + "*";
    EXPECT_NE(manual.find(spelled), std::string::npos) << spelled;
    if (option.Short) {
      EXPECT_NE(manual.find(std::string("*-") + option.Short + "*, " + spelled), std::string::npos)
          << option.Name;
    }
  }
  for (const ExitStatusEntry& status : ExitStatusTable) {
    const std::string entry =
        status.Status == std::string("N") ? "_N_\n" : std::string("*") + status.Status + "*\n";
    EXPECT_NE(manual.find(entry), std::string::npos) << status.Status;
  }
}

}  // namespace
