/*
 * Loads the window front-end from a shared object on first use and passes calls on through the
 * function table the module hands over. Both public functions go through LoadModule, which keeps
 * its outcome in WindowModule: success sets Entry, failure fills Failure, and later calls answer
 * from these without searching again. After a success the module stays loaded, because later calls
 * still go through Entry.
 */
#include "host/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/window/window.h"

#ifndef PICTORA_MODULE_DIR_FROM_BIN
#define PICTORA_MODULE_DIR_FROM_BIN "../lib/pictora"
#endif

WindowModuleState WindowModule;

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

bool LoadModule(std::string* why) {
  if (WindowModule.Entry) return true;
  if (!WindowModule.Failure.empty()) {
    if (why) *why = WindowModule.Failure;
    return false;
  }
  const std::filesystem::path folder = ProgramFolder();
  // With the program in /opt/p/bin and the default folder, this tries /opt/p/bin, then
  // /opt/p/bin/../lib/pictora.
  const std::vector<std::filesystem::path> candidates = {
      folder / WindowModuleFile, folder / PICTORA_MODULE_DIR_FROM_BIN / WindowModuleFile};
  std::string failure = "the window module " + std::string(WindowModuleFile) + " is not installed";
  for (const std::filesystem::path& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Every name at once: a module that does not fit this program fails here, not later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // The text dlerror returns lasts only until the next dl call, so it is copied into failure
      // at once.
      const char* error = dlerror();
      failure = error ? error : ("cannot load " + path.string());
      // A file that exists but does not load ends the search, so its own error is the one kept.
      break;
    }
    using EntryFunction = const WindowModuleEntry* (*)();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, WindowModuleSymbol));
    if (!entry || !entry()) {
      failure = path.string() + " is not a window module of this program";
      dlclose(handle);
      break;
    }
    WindowModule.Handle = handle;
    WindowModule.Entry = entry();
    return true;
  }
  WindowModule.Failure = failure;
  if (why) *why = failure;
  return false;
}

const WindowModuleEntry& Entry() {
  return *static_cast<const WindowModuleEntry*>(WindowModule.Entry);
}

}  // namespace

bool WindowModuleCanOpen(std::string* why) {
  if (!LoadModule(why)) return false;
  return Entry().CanOpen(why);
}

int RunWindowModule(const HostOptions& options) {
  std::string why;
  if (!LoadModule(&why)) return 1;
  return Entry().Run(options);
}
