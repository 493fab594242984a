// The terminal front-end: the Z-100's screen in a text terminal (over ssh too), its
// keyboard from the terminal's. Text screens go out as characters in ANSI colours, picture
// screens as sixel, kitty graphics or block symbols (host/terminal/picture.h); the keys in
// host/terminal/keys.h.
#pragma once

#include <string>

#include "host/options.h"

// Whether the terminal front-end can start on its own here: standard input and output
// are a terminal; why not when they are not.
bool TerminalCanRun(std::string* why);

// Runs the viewer in the terminal on the machine main has reset: the key script of --keys
// is typed first, then the user's keys. The terminal is given back as it was found on
// every way out. Gives the program's exit code.
int RunTerminal(const HostOptions& options);

// What the module (pictora-terminal.so, loaded by host/modules.h) hands to the program.
struct TerminalModuleEntry {
  bool (*CanRun)(std::string* why);
  int (*Run)(const HostOptions& options);
  std::string (*KeymapText)();
};

inline constexpr const char* TerminalModuleSymbol = "PictoraTerminalModule";
extern "C" const TerminalModuleEntry* PictoraTerminalModule();
