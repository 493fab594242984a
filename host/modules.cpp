#include "host/modules.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/terminal/terminal.h"
#include "host/window/window.h"

#ifndef PICTORA_MODULE_DIR_FROM_BIN
#define PICTORA_MODULE_DIR_FROM_BIN "../lib/pictora"
#endif

ModulesState Modules;

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// The one way a module or a library is opened: the first of candidates (those that exist,
// when onlyExisting) is opened and bound; failure says why when none is there.
bool Open(LoadedModule& module, const std::vector<std::filesystem::path>& candidates,
          bool onlyExisting, std::string failure, const LibraryBinder& bind, std::string* why) {
  if (module.Entry) return true;
  if (!module.Failure.empty()) {
    if (why) *why = module.Failure;
    return false;
  }
  for (const std::filesystem::path& path : candidates) {
    std::error_code ec;
    if (onlyExisting && !std::filesystem::exists(path, ec)) continue;
    // Every name at once: a file that does not fit this program fails here, not later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      failure = error ? error : ("cannot load " + path.string());
      break;
    }
    std::string missing;
    const void* entry = bind(handle, &missing);
    if (!entry) {
      failure = path.string() + " " + missing;
      dlclose(handle);
      break;
    }
    module.Handle = handle;
    module.Entry = entry;
    return true;
  }
  module.Failure = failure;
  if (why) *why = failure;
  return false;
}

bool Load(LoadedModule& module, const char* file, const char* symbol, std::string* why) {
  const std::filesystem::path folder = ProgramFolder();
  const auto bind = [symbol](void* handle, std::string* missing) -> const void* {
    using EntryFunction = const void* (*)();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, symbol));
    if (entry && entry()) return entry();
    *missing = "is not a module of this program";
    return nullptr;
  };
  return Open(module, {folder / file, folder / PICTORA_MODULE_DIR_FROM_BIN / file}, true,
              "the module " + std::string(file) + " is not installed", bind, why);
}

// Whether the test hook names soname.
bool MadeUnloadable(const std::string& soname) {
  const char* list = std::getenv("PICTORA_TEST_UNLOADABLE");
  if (!list) return false;
  const std::string names = std::string(":") + list + ":";
  return names.find(":" + soname + ":") != std::string::npos;
}

const WindowModuleEntry& Window() {
  return *static_cast<const WindowModuleEntry*>(Modules.Window.Entry);
}

const TerminalModuleEntry& Terminal() {
  return *static_cast<const TerminalModuleEntry*>(Modules.Terminal.Entry);
}

}  // namespace

bool LoadSystemLibrary(LoadedModule& library, const char* soname, const LibraryBinder& bind,
                       std::string* why) {
  // A path through a file that is not a folder, which nothing can ever be found at.
  const std::filesystem::path path =
      MadeUnloadable(soname) ? std::filesystem::path("/dev/null") / soname : soname;
  // The soname alone: the dynamic linker searches for it as for the program's own.
  return Open(library, {path}, false, std::string(soname) + " cannot be loaded", bind, why);
}

bool WindowModuleCanOpen(std::string* why) {
  if (!Load(Modules.Window, WindowModuleFile, WindowModuleSymbol, why)) return false;
  return Window().CanOpen(why);
}

int RunWindowModule(const HostOptions& options) {
  std::string why;
  if (!Load(Modules.Window, WindowModuleFile, WindowModuleSymbol, &why)) return 1;
  return Window().Run(options);
}

bool TerminalModuleCanRun(std::string* why) {
  if (!Load(Modules.Terminal, TerminalModuleFile, TerminalModuleSymbol, why)) return false;
  return Terminal().CanRun(why);
}

int RunTerminalModule(const HostOptions& options) {
  std::string why;
  if (!Load(Modules.Terminal, TerminalModuleFile, TerminalModuleSymbol, &why)) {
    std::fprintf(stderr, "pictora: %s\n", why.c_str());
    return 1;
  }
  return Terminal().Run(options);
}

std::string TerminalModuleKeymapText() {
  if (!Load(Modules.Terminal, TerminalModuleFile, TerminalModuleSymbol, nullptr)) return "";
  return Terminal().KeymapText();
}
