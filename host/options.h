// The host program's command line: the machine's own options and the front-ends'.
// The viewer itself reads no command line; all of this is the host's, as an emulator's
// settings are.
//
// Every option is one entry of HostOptionTable (host/options.cpp): its names, its value,
// its line in --help and what it sets. Adding an option is adding an entry (and a field
// here when it needs one).
//
// Most options can also be kept in a settings file, one "option = value" a line; the
// command line is read over it, so what it says wins.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

enum class FrameAspect { Crt43, Square };                   // --aspect 4:3 | square
enum class FrameScaling { Sharp, Integer, Stretch };        // --scale sharp | integer | stretch
enum class GraphicsChoice { Auto, Kitty, Sixel, Symbols };  // --terminal-graphics

struct HostOptions {
  MachineSetup Machine;
  bool Headless = false;
  bool Terminal = false;  // --terminal
  GraphicsChoice TerminalGraphics = GraphicsChoice::Auto;
  bool HasKeys = false;
  std::string KeyScript;  // --keys SCRIPT
  bool Help = false;      // --help
  bool Version = false;   // --version
  FrameAspect Aspect = FrameAspect::Crt43;
  FrameScaling Scaling = FrameScaling::Sharp;
  bool Fullscreen = false;  // --fullscreen
  std::string StartPath;    // FOLDER | FILE; empty: the working directory
  std::string CaptureDir;   // --capture-dir DIR; empty: the desktop's pictures folder
  int ViewWidth = 1280;     // --view-width W: the 4:3 picture is W x 3W/4
  // The batch renderer: --render OUTDIR, then every FILE or FOLDER on the command line.
  std::string RenderDir;
  std::vector<std::string> RenderInputs;
  std::string Answers;  // --answers: y or n for each size question in turn; then Enter
  int Jobs = 0;         // --jobs N: pictures rendered at once; 0: one per core
  // The host file holding standard input's picture, for a FILE of "-" (--render's too).
  std::string StdinPicture;
  std::string ConfigFile;  // --config FILE: the settings file instead of the usual one
  bool NoConfig = false;   // --no-config: no settings file at all
  // The drive letters named so far by the source being read (the settings file, then
  // the command line): one source naming a letter twice is refused, and the command line
  // replaces what the file gave a letter.
  std::string DrivesNamed;
  bool Recurse = true;  // --no-recurse: a FOLDER's own files only, not its subfolders'
  bool Resume = false;  // --resume: pictures the manifest says are done are not rendered again
  int ShardIndex = 0, ShardCount = 0;  // --shard=K/N: this run's share, 1..N of N; 0: all
  std::string RenderIndexDir;          // --render-index OUTDIR: the sheet from its manifests
};

// Whether an option may stand in the settings file: the ones that pick what a run does
// (help, a front-end, a script, a batch, another settings file) are the command line's.
enum class OptionPlace { Anywhere, CommandLineOnly };

struct HostOption {
  const char* Name;     // long name, without "--"
  char Short;           // 0: no short form
  const char* Value;    // the value's name in --help; nullptr: the option takes none
  const char* Section;  // the heading --help lists it under
  const char* Help;     // its text in --help; '\n' starts a continuation line
  // Sets the option from its value ("" for one without). False with the reason, which
  // the parser prefixes with the option's name.
  // An on/off option kept in the settings file takes yes or no there, and on the command
  // line =no undoes the file's yes (its bare form means yes).
  bool (*Apply)(HostOptions& options, const std::string& value, std::string* why);
  OptionPlace Place = OptionPlace::Anywhere;
};

// Every option, in the order --help lists them.
std::span<const HostOption> HostOptionTable();

// Reads the command line (getopt_long: --name=value and --name value, short forms,
// options and the one path in any order, "--" ends the options). False with a one-line
// message for an unknown option, a missing or malformed value, or a second path.
// Reads over what options holds already (the settings file's values).
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error);

// The settings file's text: "option = value" lines with the long options' names, blank
// lines, and comment lines whose first character other than a blank is '#'. The value is
// what follows the first '=', blanks around it dropped. False with "FILE:LINE: reason"
// for the first line that cannot be used.
bool ParseHostSettings(std::string_view text, const std::string& file, HostOptions& options,
                       std::string* error);
// The usual settings file: $XDG_CONFIG_HOME/pictora/pictora.conf, else
// ~/.config/pictora/pictora.conf; "" when neither variable gives a place.
std::string DefaultSettingsFile();
// Reads the settings file at path into options. A missing file is no settings unless
// named is set (--config); one that cannot be read, or is not a small text file, is
// refused naming it.
bool LoadHostSettings(const std::string& path, bool named, HostOptions& options,
                      std::string* error);
// The whole setup of a run: the command line, and unless it says otherwise (--no-config,
// --config) the usual settings file under it. --help and --version read no settings, so
// they work whatever the file holds.
bool ReadHostSetup(int argc, char** argv, HostOptions& options, std::string* error);

std::string HostUsageLine();  // "Usage: pictora [options] [FOLDER | FILE]"
std::string HostVersionText();
// Usage, options, key scripts and exit statuses; the front-ends add their keys.
std::string HostHelpText();
