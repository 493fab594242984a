// The front-ends that need libraries of their own live in modules, loaded when they are
// wanted: the window (SDL and the desktop behind it) and the terminal (libchafa and GLib).
// A headless run maps none of them.
#pragma once

#include <string>

#include "host/options.h"

// One module: dlopen's handle and the module's entry, kept for the rest of the process,
// or why it could not be loaded once that has been tried.
struct LoadedModule {
  void* Handle;
  const void* Entry;
  std::string Failure;
};

struct ModulesState {
  LoadedModule Window, Terminal;
};

extern ModulesState Modules;

// Where the modules are looked for: beside the program, then in the library folder an
// installed program has beside its own folder.
inline constexpr const char* WindowModuleFile = "pictora-window.so";
inline constexpr const char* TerminalModuleFile = "pictora-terminal.so";

// Loads the window module if needed, then asks it whether a window can be opened here.
bool WindowModuleCanOpen(std::string* why);
// Runs the window front-end (after WindowModuleCanOpen said yes).
int RunWindowModule(const HostOptions& options);

// The same for the terminal front-end.
bool TerminalModuleCanRun(std::string* why);
int RunTerminalModule(const HostOptions& options);
// The terminal's keys for the help text; empty when the module cannot be loaded.
std::string TerminalModuleKeymapText();
