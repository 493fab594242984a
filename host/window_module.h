// Loading the window front-end when a window is wanted: a headless run never maps SDL
// or the desktop's libraries behind it.
#pragma once

#include <string>

#include "host/options.h"

struct WindowModuleState {
  void* Handle;         // dlopen's, kept for the rest of the process
  const void* Entry;    // the module's WindowModuleEntry
  std::string Failure;  // why it could not be loaded, once tried
};

extern WindowModuleState WindowModule;

// Where the module is looked for: beside the program, then in the library folder an
// installed program has beside its own folder.
inline constexpr const char* WindowModuleFile = "pictora-window.so";

// Loads the module if needed, then asks it whether a window can be opened here.
bool WindowModuleCanOpen(std::string* why);
// Runs the window front-end (after WindowModuleCanOpen said yes).
int RunWindowModule(const HostOptions& options);
