#include "host/modules.h"

#include <dlfcn.h>

#include <cstdio>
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

bool Load(LoadedModule& module, const char* file, const char* symbol, std::string* why) {
  if (module.Entry) return true;
  if (!module.Failure.empty()) {
    if (why) *why = module.Failure;
    return false;
  }
  const std::filesystem::path folder = ProgramFolder();
  const std::vector<std::filesystem::path> candidates = {
      folder / file, folder / PICTORA_MODULE_DIR_FROM_BIN / file};
  std::string failure = "the module " + std::string(file) + " is not installed";
  for (const std::filesystem::path& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Every name at once: a module that does not fit this program fails here, not later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      failure = error ? error : ("cannot load " + path.string());
      break;
    }
    using EntryFunction = const void* (*)();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, symbol));
    if (!entry || !entry()) {
      failure = path.string() + " is not a module of this program";
      dlclose(handle);
      break;
    }
    module.Handle = handle;
    module.Entry = entry();
    return true;
  }
  module.Failure = failure;
  if (why) *why = failure;
  return false;
}

const WindowModuleEntry& Window() {
  return *static_cast<const WindowModuleEntry*>(Modules.Window.Entry);
}

const TerminalModuleEntry& Terminal() {
  return *static_cast<const TerminalModuleEntry*>(Modules.Terminal.Entry);
}

}  // namespace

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
