#include "host/libraries.h"

#include <dlfcn.h>

LibrariesState Libraries;

namespace {

// Looks name up into function; false (and which) when the library lacks it.
template <typename Function>
bool Bind(void* handle, Function& function, const char* name, std::string* missing) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function) *missing = std::string("lacks ") + name;
  return function != nullptr;
}

}  // namespace

const DeflateFunctions* Deflate(std::string* why) {
  if (Libraries.Deflate.Entry) return &Libraries.DeflateCalls;
  const auto bind = [](void* handle, std::string* missing) -> const void* {
    DeflateFunctions& f = Libraries.DeflateCalls;
    const bool all = Bind(handle, f.AllocCompressor, "libdeflate_alloc_compressor", missing) &&
                     Bind(handle, f.ZlibCompressBound, "libdeflate_zlib_compress_bound", missing) &&
                     Bind(handle, f.ZlibCompress, "libdeflate_zlib_compress", missing) &&
                     Bind(handle, f.FreeCompressor, "libdeflate_free_compressor", missing) &&
                     Bind(handle, f.Crc32, "libdeflate_crc32", missing);
    return all ? &f : nullptr;
  };
  if (!LoadSystemLibrary(Libraries.Deflate, DeflateLibraryFile, bind, why)) return nullptr;
  return static_cast<const DeflateFunctions*>(Libraries.Deflate.Entry);
}

const NettleFunctions* Nettle(std::string* why) {
  if (Libraries.Nettle.Entry) return &Libraries.NettleCalls;
  const auto bind = [](void* handle, std::string* missing) -> const void* {
    NettleFunctions& f = Libraries.NettleCalls;
    // The headers' sha256_init and the like are macros for these names.
    const bool all = Bind(handle, f.Sha256Init, "nettle_sha256_init", missing) &&
                     Bind(handle, f.Sha256Update, "nettle_sha256_update", missing) &&
                     Bind(handle, f.Sha256Digest, "nettle_sha256_digest", missing);
    return all ? &f : nullptr;
  };
  if (!LoadSystemLibrary(Libraries.Nettle, NettleLibraryFile, bind, why)) return nullptr;
  return static_cast<const NettleFunctions*>(Libraries.Nettle.Entry);
}

bool LoadRenderLibraries(std::string* why) { return Deflate(why) && Nettle(why); }
