// The libraries that only captures and the batch use: libpng (the exact display, and the
// zlib behind it), libdeflate (the 4:3 PNG) and nettle (the manifest's SHA-256). They are
// opened at their first use (host/modules.h), so a run that writes no PNG and hashes no
// file never maps them: their loading and binding at start was most of what a quick
// headless run cost. The Debian package names them in its Depends by hand
// (packaging/CMakeLists.txt), since the scan of the program's own links no longer sees
// them.
#pragma once

#include <libdeflate.h>
#include <nettle/sha2.h>
#include <png.h>

#include <string>

#include "host/modules.h"

// The sonames, as the packages that carry them (libpng16-16, libdeflate0, libnettle8)
// install them.
inline constexpr const char* PngLibraryFile = "libpng16.so.16";
inline constexpr const char* DeflateLibraryFile = "libdeflate.so.0";
inline constexpr const char* NettleLibraryFile = "libnettle.so.8";

// The functions the program calls, of the types the headers give them.
struct PngFunctions {
  decltype(&png_create_write_struct) CreateWriteStruct;
  decltype(&png_create_info_struct) CreateInfoStruct;
  decltype(&png_destroy_write_struct) DestroyWriteStruct;
  decltype(&png_set_longjmp_fn) SetLongjmpFn;  // behind png_jmpbuf
  decltype(&png_set_write_fn) SetWriteFn;
  decltype(&png_get_io_ptr) GetIoPtr;
  decltype(&png_set_compression_level) SetCompressionLevel;
  decltype(&png_set_compression_strategy) SetCompressionStrategy;
  decltype(&png_set_filter) SetFilter;
  decltype(&png_set_IHDR) SetIhdr;
  decltype(&png_set_PLTE) SetPlte;
  decltype(&png_set_pHYs) SetPhys;
  decltype(&png_write_info) WriteInfo;
  decltype(&png_write_row) WriteRow;
  decltype(&png_write_end) WriteEnd;
};

struct DeflateFunctions {
  decltype(&libdeflate_alloc_compressor) AllocCompressor;
  decltype(&libdeflate_zlib_compress_bound) ZlibCompressBound;
  decltype(&libdeflate_zlib_compress) ZlibCompress;
  decltype(&libdeflate_free_compressor) FreeCompressor;
  decltype(&libdeflate_crc32) Crc32;
};

struct NettleFunctions {
  decltype(&nettle_sha256_init) Sha256Init;
  decltype(&nettle_sha256_update) Sha256Update;
  decltype(&nettle_sha256_digest) Sha256Digest;
};

struct LibrariesState {
  LoadedModule Png, Deflate, Nettle;
  PngFunctions PngCalls;
  DeflateFunctions DeflateCalls;
  NettleFunctions NettleCalls;
};

extern LibrariesState Libraries;

// The library's functions, opening it at the first call; null when it cannot be loaded,
// why then saying so ("libdeflate.so.0: cannot open shared object file: ...").
const PngFunctions* Png(std::string* why = nullptr);
const DeflateFunctions* Deflate(std::string* why = nullptr);
const NettleFunctions* Nettle(std::string* why = nullptr);

// Everything the batch renderer needs, opened before its workers start; false and why
// when one cannot be loaded.
bool LoadRenderLibraries(std::string* why);
