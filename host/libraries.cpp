/*
 * Opens libpng, libdeflate and nettle on demand and hands out tables of pointers to their
 * functions. Each getter returns its table at once when the library's Entry is set; otherwise
 * LoadSystemLibrary opens the library and calls back a lambda that fills the table inside the
 * global Libraries, whose address becomes Entry. Callers must test the returned pointer for null
 * before calling through it.
 */
#include "host/libraries.h"

#include <dlfcn.h>

// Static storage starts zeroed, so each Entry is null until its library has been bound, although
// the struct gives it no initial value.
LibrariesState Libraries;

namespace {

// Looks name up into function; false (and which) when the library lacks it.
template <typename Function>
bool Bind(void* handle, Function& function, const char* name, std::string* missing) {
  // The cast takes its type from the field, so the compiler cannot notice a name paired with the
  // wrong field; the two must be kept in step by hand.
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function) *missing = std::string("lacks ") + name;
  return function != nullptr;
}

}  // namespace

const PngFunctions* Png(std::string* why) {
  if (Libraries.Png.Entry) return &Libraries.PngCalls;
  const auto bind = [](void* handle, std::string* missing) -> const void* {
    PngFunctions& f = Libraries.PngCalls;
    // The chain stops at the first function not found, so missing names that one. Fields before it
    // are already set by then, and the loader closes the handle, so the table is valid only when
    // the getter returns it.
    const bool all =
        Bind(handle, f.CreateWriteStruct, "png_create_write_struct", missing) &&
        Bind(handle, f.CreateInfoStruct, "png_create_info_struct", missing) &&
        Bind(handle, f.DestroyWriteStruct, "png_destroy_write_struct", missing) &&
        Bind(handle, f.SetLongjmpFn, "png_set_longjmp_fn", missing) &&
        Bind(handle, f.SetWriteFn, "png_set_write_fn", missing) &&
        Bind(handle, f.GetIoPtr, "png_get_io_ptr", missing) &&
        Bind(handle, f.SetCompressionLevel, "png_set_compression_level", missing) &&
        Bind(handle, f.SetCompressionStrategy, "png_set_compression_strategy", missing) &&
        Bind(handle, f.SetFilter, "png_set_filter", missing) &&
        Bind(handle, f.SetIhdr, "png_set_IHDR", missing) &&
        Bind(handle, f.SetPlte, "png_set_PLTE", missing) &&
        Bind(handle, f.SetPhys, "png_set_pHYs", missing) &&
        Bind(handle, f.WriteInfo, "png_write_info", missing) &&
        Bind(handle, f.WriteRow, "png_write_row", missing) &&
        Bind(handle, f.WriteEnd, "png_write_end", missing);
    return all ? &f : nullptr;
  };
  // A failure is remembered in Libraries.Png: later calls give the same reason again without
  // another attempt to open the file.
  if (!LoadSystemLibrary(Libraries.Png, PngLibraryFile, bind, why)) return nullptr;
  return static_cast<const PngFunctions*>(Libraries.Png.Entry);
}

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
  // why may be null here, since the loader tests it before writing the reason.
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

// Stops at the first library that fails, leaving its reason in why and those before it open. The
// getters fill Libraries without a lock, so this has to finish before threads share them;
// afterwards they only read it.
bool LoadRenderLibraries(std::string* why) { return Png(why) && Deflate(why) && Nettle(why); }
