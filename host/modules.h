// The front-ends that need libraries of their own live in modules, loaded when they are
// wanted: the window (SDL and the desktop behind it) and the terminal (libchafa and GLib).
// A headless run maps none of them. The libraries of the system's that only some runs use
// (host/libraries.h) are opened the same way, at their first use.
#pragma once

#include <functional>
#include <string>

#include "host/options.h"

// One module or library: dlopen's handle and the module's entry (a library's table of
// functions), kept for the rest of the process, or why it could not be loaded once that
// has been tried.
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

// Opens a library of the system's by its soname (found as the dynamic linker finds any),
// unless it is open already; bind then looks up the functions the program calls and
// answers what Entry keeps, or null when the library lacks one. False (and why) when it
// cannot be opened or bound; that answer is kept too.
// A test hook: PICTORA_TEST_UNLOADABLE, a list of sonames separated by ':', makes those
// libraries be looked for where nothing can be (below /dev/null), so a test sees what a
// machine without them shows. It can only make a load fail.
using LibraryBinder = std::function<const void*(void* handle, std::string* missing)>;
bool LoadSystemLibrary(LoadedModule& library, const char* soname, const LibraryBinder& bind,
                       std::string* why);

// Loads the window module if needed, then asks it whether a window can be opened here.
bool WindowModuleCanOpen(std::string* why);
// Runs the window front-end (after WindowModuleCanOpen said yes).
int RunWindowModule(const HostOptions& options);

// The same for the terminal front-end.
bool TerminalModuleCanRun(std::string* why);
int RunTerminalModule(const HostOptions& options);
// The terminal's keys for the help text; empty when the module cannot be loaded.
std::string TerminalModuleKeymapText();
