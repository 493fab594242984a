// The host program's command line: the machine's own options and the front-ends'.
// The viewer itself reads no command line; all of this is the host's, as an emulator's
// settings are.
//
// Every option is one entry of HostOptionTable (host/options.cpp): its names, its value,
// its line in --help and what it sets. Adding an option is adding an entry (and a field
// here when it needs one).
#pragma once

#include <span>
#include <string>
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
};

struct HostOption {
  const char* Name;     // long name, without "--"
  char Short;           // 0: no short form
  const char* Value;    // the value's name in --help; nullptr: the option takes none
  const char* Section;  // the heading --help lists it under
  const char* Help;     // its text in --help; '\n' starts a continuation line
  // Sets the option from its value ("" for one without). False with the reason, which
  // the parser prefixes with the option's name.
  bool (*Apply)(HostOptions& options, const std::string& value, std::string* why);
};

// Every option, in the order --help lists them.
std::span<const HostOption> HostOptionTable();

// Reads the command line (getopt_long: --name=value and --name value, short forms,
// options and the one path in any order, "--" ends the options). False with a one-line
// message for an unknown option, a missing or malformed value, or a second path.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error);

std::string HostUsageLine();  // "Usage: pictora [options] [FOLDER | FILE]"
std::string HostVersionText();
// Usage, options, key scripts and exit statuses; the front-ends add their keys.
std::string HostHelpText();
