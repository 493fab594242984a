#include "host/options.h"

#include <gtest/gtest.h>

#include <vector>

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
  EXPECT_EQ(o.Machine.MemoryKiB, 512u);
  EXPECT_TRUE(o.Machine.InterlaceAvailable);
  EXPECT_TRUE(o.Machine.Drives.empty());  // C = the host root, chosen by the machine
  EXPECT_EQ(o.Aspect, FrameAspect::Crt43);
  EXPECT_EQ(o.Scaling, FrameScaling::Sharp);
  EXPECT_FALSE(o.Fullscreen);
}

TEST(HostOptionsParse, EveryOptionSetsItsField) {
  const HostOptions o =
      ParseOk({"--headless", "--keys", "a<Enter>", "--memory", "128", "--no-interlace", "--drive",
               "c=/tmp", "--drive", "D=/srv/pics", "--aspect", "square", "--scale", "integer",
               "--fullscreen", "--help"});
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
}

TEST(HostOptionsParse, ValuesAndRepeatsAndStrangers) {
  EXPECT_EQ(ParseOk({"--scale", "stretch"}).Scaling, FrameScaling::Stretch);
  EXPECT_EQ(ParseOk({"--scale", "integer", "--scale", "sharp"}).Scaling, FrameScaling::Sharp);
  EXPECT_EQ(ParseOk({"--aspect", "square", "--aspect", "4:3"}).Aspect, FrameAspect::Crt43);
  EXPECT_EQ(ParseOk({"--memory", "0"}).Machine.MemoryKiB, 0u);
  // An empty script is still a script: the headless run gets a break at the first read.
  EXPECT_TRUE(ParseOk({"--keys", ""}).HasKeys);
  // The later mapping of a letter replaces the earlier one.
  const std::vector<std::pair<char, std::string>> drives = {{'C', "/b"}};
  EXPECT_EQ(ParseOk({"--drive", "C=/a", "--drive", "c=/b"}).Machine.Drives, drives);
  // What no front-end knows is ignored, including what looks like a value.
  const HostOptions o = ParseOk({"picture.gif", "--verbose", "-x", "--memory", "64", "extra"});
  EXPECT_EQ(o.Machine.MemoryKiB, 64u);
  EXPECT_FALSE(o.Headless);
}

TEST(HostOptionsParse, RefusesMalformedValuesNamingTheOption) {
  const std::vector<std::vector<std::string>> cases = {
      {"--memory", "x"},
      {"--memory", "-1"},
      {"--memory", "12k"},
      {"--memory", ""},
      {"--memory", "99999999"},
      {"--drive", "5"},
      {"--drive", "C"},
      {"--drive", "C="},
      {"--drive", "1=/tmp"},
      {"--drive", "CD=/tmp"},
      {"--aspect", "16:9"},
      {"--scale", "smooth"},
      {"--keys"},
      {"--headless", "--memory"},
      {"--drive"},
  };
  for (const auto& args : cases) {
    HostOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, options, &error))
        << args[0] << " " << (args.size() > 1 ? args[1] : "");
    const std::string& option = args.back().starts_with("--") ? args.back() : args[args.size() - 2];
    EXPECT_NE(error.find(option), std::string::npos) << error;
  }
}

TEST(HostOptionsHelp, ListsEveryOption) {
  const std::string help = HostHelpText();
  for (const char* option :
       {"--headless", "--keys", "--memory", "--no-interlace", "--drive", "--aspect", "--scale",
        "--fullscreen", "--help", "<shot:PATH>", "<text:PATH>"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
