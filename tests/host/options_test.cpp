/*
 * Checks how command-line arguments and a settings file become a HostOptions, and that the help
 * text and the manual keep up with the option table. Parsing tests hand a made-up argument list to
 * ParseHostOptions, or text to ParseHostSettings, and compare the resulting fields or the error.
 * The fixture tests go through ReadHostSetup, which joins both sources, with XDG_CONFIG_HOME
 * pointed at a scratch folder so that the user's own settings stay out of it. The last tests walk
 * HostOptionTable() and ExitStatusTable and search the texts for each entry.
 */
#include "host/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/report.h"
#include "support/files.h"

namespace {

// The pointers in argv lead into args, a copy that belongs to this call, so they hold until
// ParseHostOptions returns. The program name must go in first, since inserting moves the strings.
// The closing null is not counted: {"-h"} gives a count of 2 and three pointers.
bool Parse(std::vector<std::string> args, HostOptions& options, std::string* error) {
  args.insert(args.begin(), "pictora");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseHostOptions(int(args.size()), argv.data(), options, error);
}

// Uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value. After a
// refusal the caller still gets the options, as far as they were filled, and its own checks run
// on.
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
  // The letter is stored in upper case, so c=/tmp is kept as C, and the drives stay in the order
  // they were given.
  const std::vector<std::pair<char, std::string>> drives = {{'C', "/tmp"}, {'D', "/srv/pics"}};
  EXPECT_EQ(o.Machine.Drives, drives);
  EXPECT_EQ(o.Aspect, FrameAspect::Square);
  EXPECT_EQ(o.Scaling, FrameScaling::Integer);
  EXPECT_TRUE(o.Fullscreen);
  EXPECT_TRUE(o.Help);
  EXPECT_TRUE(o.Version);
}

TEST(HostOptionsParse, EachFormOfAnOptionMeansTheSame) {
  // A row states the outcome for five fields, also those its arguments leave alone. 512 is the
  // default memory, so in the row with "--" it shows that --memory=64 was taken as a path and not
  // as an option.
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
  // Repeating a choice is no error: the later value replaces the earlier. Drives are gathered
  // instead, one for each letter.
  EXPECT_EQ(ParseOk({"--scale", "integer", "--scale", "sharp"}).Scaling, FrameScaling::Sharp);
  EXPECT_EQ(ParseOk({"--aspect", "square", "--aspect", "4:3"}).Aspect, FrameAspect::Crt43);
  // Zero is a number the parser takes, unlike -1, 12k or 99999999, which the next test expects it
  // to refuse.
  EXPECT_EQ(ParseOk({"--memory", "0"}).Machine.MemoryKiB, 0u);
  // An empty script is still a script: the headless run gets a break at the first read.
  EXPECT_TRUE(ParseOk({"--keys", ""}).HasKeys);
  // An on/off option takes =no (to undo the settings file's yes) and =yes.
  EXPECT_FALSE(ParseOk({"--gif89a", "--gif89a=no"}).Machine.Gif89aAccepted);
  EXPECT_TRUE(ParseOk({"--gif89a=yes"}).Machine.Gif89aAccepted);
  EXPECT_TRUE(ParseOk({"--no-interlace=no"}).Machine.InterlaceAvailable);
  EXPECT_FALSE(ParseOk({"--fullscreen=yes", "--fullscreen=no"}).Fullscreen);
}

// The error has to name the argument at fault and not just the first one: for "-hx" that is -x,
// and for "pics --headless more" it is the second path, more.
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
      // One letter, two folders: which was meant cannot be told.
      {{"--drive", "C=/a", "--drive", "c=/b"}, "names drive C twice"},
      {{"--drive=D=/a", "--drive=C=/b", "--drive=D=/a"}, "names drive D twice"},
      // Two front-ends at once.
      {{"--terminal", "--headless"}, "--terminal and --headless"},
      {{"--gif89a=maybe"}, "--gif89a wants yes or no"},
      {{"--config="}, "--config"},
      // Standard input is read once.
      {{"--render=out", "-", "pics", "-"}, "standard input (-)"},
  };
  for (const auto& c : cases) {
    // Each row needs new options because drives gather up: a C left from one row could make a
    // later row fail as a letter named twice, which is not the error it is there to show.
    HostOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.Args, options, &error)) << c.Args[0];
    EXPECT_NE(error.find(c.Named), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;  // one line
  }
}

// ---- The settings file.

TEST(HostSettings, EachLineSetsItsOption) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(
      ParseHostSettings("# my settings\n"
                        "\n"
                        "scale = integer\n"
                        "  terminal-graphics=sixel  \n"
                        "\t# indented comment\n"
                        "gif89a = yes\r\n"  // a file saved with CR LF
                        "drive = D=/srv/pics\n"
                        "drive=c=/x\n"  // only the first '=' splits the line
                        "memory = 256\n"
                        "no-interlace = no\n"
                        "capture-dir = /home/ann/shots # not a comment: a name may hold #",
                        "pictora.conf", o, &error))
      << error;
  EXPECT_EQ(o.Scaling, FrameScaling::Integer);
  // Spaces around the name and the value are dropped, as in the sixel line, and so is the carriage
  // return that a CR LF file leaves at the end of the gif89a line.
  EXPECT_EQ(o.TerminalGraphics, GraphicsChoice::Sixel);
  EXPECT_TRUE(o.Machine.Gif89aAccepted);
  // The order is that of the lines, D before C. "drive = D=/srv/pics" splits into drive and
  // D=/srv/pics, and the value is then split again at its own first '=' into letter and folder.
  const std::vector<std::pair<char, std::string>> drives = {{'D', "/srv/pics"}, {'C', "/x"}};
  EXPECT_EQ(o.Machine.Drives, drives);
  EXPECT_EQ(o.Machine.MemoryKiB, 256u);
  EXPECT_TRUE(o.Machine.InterlaceAvailable);
  EXPECT_EQ(o.CaptureDir, "/home/ann/shots # not a comment: a name may hold #");
}

TEST(HostSettings, ABadLineIsRefusedWithTheFileAndItsNumber) {
  const struct {
    const char* Text;
    const char* Said;  // the whole message
  } cases[] = {
      {"scale = integer\nscal = sharp\n", "f.conf:2: unknown setting 'scal'"},
      {"\n\nscale integer\n", "f.conf:3: wants 'option = value', not 'scale integer'"},
      {"scale = smooth", "f.conf:1: scale wants sharp, integer or stretch, not 'smooth'"},
      {"gif89a = \n", "f.conf:1: gif89a wants yes or no"},
      {"gif89a = on\n", "f.conf:1: gif89a wants yes or no, not 'on'"},
      {"drive = C=/a\ndrive = c=/b\n", "f.conf:2: drive names drive C twice"},
      {"# fine\nheadless = yes\n", "f.conf:2: --headless is for the command line only"},
      {"keys = <F0>\n", "f.conf:1: --keys is for the command line only"},
      {"config = other.conf\n", "f.conf:1: --config is for the command line only"},
      {"--scale = sharp\n", "f.conf:1: unknown setting '--scale'"},
      {"sc = sharp\n", "f.conf:1: unknown setting 'sc'"},  // no abbreviations in a file
      {"= sharp\n", "f.conf:1: unknown setting ''"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(ParseHostSettings(c.Text, "f.conf", o, &error)) << c.Text;
    EXPECT_EQ(error, c.Said);
  }
}

// Gives each test a scratch folder whose xdg part takes the place of the user's configuration
// folder. The process number keeps test processes that run at once apart; tests within one process
// share the path, so TearDown has to remove it before the next begins.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("pictora_settings_" + std::to_string(::getpid()));
    // Makes the usual folder but no settings file in it. The folder must be there first, because
    // the stream in Write creates files but not folders.
    std::filesystem::create_directories(dir_ / "xdg" / "pictora");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path Usual() const { return dir_ / "xdg" / "pictora" / "pictora.conf"; }
  // Builds the argument list the way Parse does, but hands it to ReadHostSetup, which reads the
  // settings file as well. Empty args leave just the program name.
  bool Setup(std::vector<std::string> args, HostOptions& options, std::string* error) {
    args.insert(args.begin(), "pictora");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ReadHostSetup(int(args.size()), argv.data(), options, error);
  }
  std::filesystem::path dir_;
};

TEST_F(SettingsFileTest, TheUsualFileIsReadAndTheCommandLineWins) {
  Write(Usual(),
        "scale = integer\naspect = square\ngif89a = yes\ndrive = C=/srv\n"
        "drive = D=/srv/pics\n");
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Setup({"--scale=stretch", "--gif89a=no", "--drive", "D=/mnt", "--drive=E=/e", "pics"},
                    o, &error))
      << error;
  EXPECT_EQ(o.Scaling, FrameScaling::Stretch);  // the command line's
  EXPECT_EQ(o.Aspect, FrameAspect::Square);     // the file's
  EXPECT_FALSE(o.Machine.Gif89aAccepted);
  // The file's C stays, its D gives way to the command line's; both name a letter once.
  const std::vector<std::pair<char, std::string>> drives = {
      {'C', "/srv"}, {'D', "/mnt"}, {'E', "/e"}};
  EXPECT_EQ(o.Machine.Drives, drives);
  EXPECT_EQ(o.StartPath, "pics");
  // The command line still refuses a letter it names twice itself.
  HostOptions twice;
  // The usual file names D too, and one more D on the command line was accepted above. What is
  // refused here is the pair within the command line.
  EXPECT_FALSE(Setup({"--drive=D=/a", "--drive=D=/b"}, twice, &error));
  EXPECT_NE(error.find("names drive D twice"), std::string::npos) << error;
}

TEST_F(SettingsFileTest, NoConfigAndConfigChooseTheFile) {
  // The usual file is bad on purpose: a row that is expected to succeed can do so only if that
  // file's settings are not read.
  Write(Usual(), "scale = bogus\n");
  Write(dir_ / "other.conf", "scale = integer\n");
  const struct {
    std::vector<std::string> Args;
    bool Ok;
    const char* Said;  // in the error
  } cases[] = {
      {{}, false, "pictora.conf:1: scale wants"},
      {{"--no-config"}, true, ""},
      {{"--config", (dir_ / "other.conf").string()}, true, ""},
      {{"--config=" + (dir_ / "missing.conf").string()}, false, "missing.conf: No such file"},
      {{"--config=" + dir_.string()}, false, "not a regular file"},
      {{"--config=/dev/null"}, false, "not a regular file"},
      {{"--no-config", "--config=x.conf"}, false, "--config and --no-config"},
      // Help and the version read no settings: they work whatever the file holds.
      {{"--help"}, true, ""},
      {{"-V"}, true, ""},
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_EQ(Setup(c.Args, o, &error), c.Ok) << error;
    // Rows that succeed have an empty Said, and searching for an empty string gives position 0, so
    // this check passes for them and Ok alone decides.
    EXPECT_NE(error.find(c.Said), std::string::npos) << error;
  }
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Setup({"--config", (dir_ / "other.conf").string()}, o, &error)) << error;
  EXPECT_EQ(o.Scaling, FrameScaling::Integer);
  // A file that is too big or not text was named by mistake.
  Write(dir_ / "big.conf", std::string(70000, '#'));
  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // line with its newline is 14 bytes, and the two bytes after it make 16.
  Write(dir_ / "binary.conf", std::string("scale = sharp\n\0\x01", 16));
  for (const char* name : {"big.conf", "binary.conf"}) {
    HostOptions refused;
    EXPECT_FALSE(Setup({"--config", (dir_ / name).string()}, refused, &error)) << name;
    EXPECT_NE(error.find("not a settings file"), std::string::npos) << error;
  }
}

TEST_F(SettingsFileTest, TheUsualPlaceFollowsTheDesktopsVariables) {
  const char* home = std::getenv("HOME");
  // Copied at once, since the setenv calls below may make the pointer from getenv invalid. Later
  // on, home is used only to tell whether HOME was set.
  const std::string savedHome = home ? home : "";
  EXPECT_EQ(DefaultSettingsFile(), Usual().string());
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored, as the desktop's rule says
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(DefaultSettingsFile(), "/home/ann/.config/pictora/pictora.conf");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultSettingsFile(), "/home/ann/.config/pictora/pictora.conf");
  ::unsetenv("HOME");
  EXPECT_EQ(DefaultSettingsFile(), "");
  // Without a file in the usual place there are no settings, and no error.
  HostOptions o;
  std::string error;
  ::setenv("XDG_CONFIG_HOME", (dir_ / "empty").c_str(), 1);
  // The folder named empty is not made, so a missing folder counts as no settings, just like a
  // missing file. A file named with --config is different: if missing, it is an error.
  EXPECT_TRUE(Setup({"--scale=integer"}, o, &error)) << error;
  EXPECT_EQ(o.Scaling, FrameScaling::Integer);
  // If HOME was not set at the start, the unsetenv above has already left it that way. TearDown
  // clears XDG_CONFIG_HOME.
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(HostOptionsHelp, ListsEveryOptionOfTheTableWithinEightyColumns) {
  const std::string help = HostHelpText();
  for (const HostOption& option : HostOptionTable()) {
    std::string spelled = std::string("--") + option.Name;
    // Value is null for an option shown without one; the others must appear together with it, as
    // --name=VALUE.
    if (option.Value) spelled += std::string("=") + option.Value;
    EXPECT_NE(help.find(spelled), std::string::npos) << spelled;
    if (option.Short) {
      EXPECT_NE(help.find(std::string("-") + option.Short + ", --" + option.Name),
                std::string::npos)
          << option.Name;
    }
  }
  for (const char* also :
       {"Usage: pictora [options] [FOLDER | FILE]", "<shot:PATH>", "<text:PATH>",
        "Exit status:", "35", "drive of its own", "$XDG_CONFIG_HOME/pictora/pictora.conf",
        "~/.config/pictora/pictora.conf", "gif89a = yes", "STDIN.GIF"})
    EXPECT_NE(help.find(also), std::string::npos) << also;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(HostOptionsHelp, VersionNamesTheProgram) {
  const std::string version = HostVersionText();
  EXPECT_TRUE(version.starts_with("pictora ")) << version;
  EXPECT_EQ(version.back(), '\n');
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
  // The version text ends in a newline, so the help must hold it up to the end of a line, not just
  // mention the number.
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
    // The asterisks are scdoc's marks for bold, so an option mentioned without them does not
    // count. One with a short letter needs both forms side by side, as in "*-h*, *--help*".
    const std::string spelled = std::string("*--") + option.Name + "*";
    EXPECT_NE(manual.find(spelled), std::string::npos) << spelled;
    if (option.Short) {
      EXPECT_NE(manual.find(std::string("*-") + option.Short + "*, " + spelled), std::string::npos)
          << option.Name;
    }
  }
  for (const ExitStatusEntry& status : ExitStatusTable) {
    // The row "N" is a placeholder, which the manual underlines as _N_; the other rows are bold,
    // between asterisks. The newline asks for the status at the end of a line, so a mention in
    // running text is not enough.
    const std::string entry =
        status.Status == std::string("N") ? "_N_\n" : std::string("*") + status.Status + "*\n";
    EXPECT_NE(manual.find(entry), std::string::npos) << status.Status;
  }
}

}  // namespace
