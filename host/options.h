// The host program's command line: the machine's own options and the front-ends'.
// Anything not recognised is ignored, as the viewer reads no command line.
#pragma once

#include <string>

#include "platform/machine.h"

enum class FrameAspect { Crt43, Square };             // --aspect 4:3 | square
enum class FrameScaling { Sharp, Integer, Stretch };  // --scale sharp | integer | stretch

struct HostOptions {
  MachineSetup Machine;
  bool Headless = false;
  bool HasKeys = false;
  std::string KeyScript;  // --keys SCRIPT
  bool Help = false;      // --help
  FrameAspect Aspect = FrameAspect::Crt43;
  FrameScaling Scaling = FrameScaling::Sharp;
  bool Fullscreen = false;  // --fullscreen
};

// False with a message for a malformed value of a known option (--memory x, --drive 5).
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error);
std::string HostHelpText();  // usage, options and the window's keymap
