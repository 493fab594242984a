// The window front-end: the Z-100's screen in a desktop window, its keyboard from the
// host's, its bell through the sound card. The keymap is in host/keymap.h.
// It is built as a module of its own (host/window_module.h loads it), so that only a
// run that opens a window maps the desktop's libraries.
#pragma once

#include <string>

#include "host/options.h"

// Whether a window can be opened here; why not when it cannot (no display).
bool WindowCanOpen(std::string* why);

// Runs the viewer in a window on the machine main has reset: the key script of --keys is
// typed first, then the user's keys. Gives the program's exit code; closing the window is
// a user break (35).
int RunWindow(const HostOptions& options);

// What the module hands to the program that loads it.
struct WindowModuleEntry {
  bool (*CanOpen)(std::string* why);
  int (*Run)(const HostOptions& options);
};

inline constexpr const char* WindowModuleSymbol = "PictoraWindowModule";
extern "C" const WindowModuleEntry* PictoraWindowModule();
