#include "host/capture.h"

#include <fcntl.h>
#include <png.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "host/libraries.h"
#include "host/safe_write.h"
#include "platform/display.h"
#include "platform/font/glyph_font.h"
#include "platform/monitor.h"
#include "platform/video.h"

CaptureSettings Captures;

namespace {

constexpr int TextRows = 25;
constexpr int TextColumns = 80;
// zlib settings, measured on the list, a doubled picture and an interlaced one
// (bench/capture_bench.cpp). The exact display: run-length matching over the Up filter
// takes 0.3-1.2 ms for 2.8-22 KB, where unfiltered level 4 took 0.6-2.8 ms for 2.3-22 KB
// and level 1 2.2 ms for the interlaced screen; only the doubled picture grows (15 KB
// against 3 KB), its pixel pairs being what full matching finds best.
constexpr int DisplayPngLevel = 1;
constexpr int DisplayPngFilter = PNG_FILTER_UP;
constexpr int DisplayPngStrategy = Z_RLE;
// For a picture sent down a link (the terminal's kitty graphics): full matching at level
// 6 takes 0.7-7 ms where run-length matching takes 0.3-1 ms, for 30 % fewer bytes of a
// dithered picture (8.9 KB against 12.5 KB); level 9 saves another 9 % at 30-90 ms.
constexpr int SmallestPngLevel = 6;
// The 4:3 picture: indexed whenever it has at most 256 colours (all but one of the real
// corpus), each row under the None or the Up filter, whichever gives the smaller sum of its
// bytes taken as signed (the usual minimum-sum guess), compressed whole by libdeflate at
// level 6. Against RGB through libpng and zlib at level 6 (26-31 ms) it takes 6-13 ms and
// comes out 0.70x over the corpus (0.11x to 0.99x a picture). Up alone was 0.78x with two
// dithered photographs at 1.12x (their rows under Up are noise; unfiltered their runs
// match); the five filters tried a row were 0.71x at twice the filtering time, Paeth with
// the two 0.72x; level 7 saves 1 % more at 10 % more time, level 5 costs 0.4 %. Level 1 and
// 4 give pictures up to 1.1x.
constexpr int ViewDeflateLevel = 6;
constexpr int ViewFilter = -1;  // None or Up, row by row

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

void AppendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(Png()->GetIoPtr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

struct PngLayout {
  int Width, Height;
  int ColourType, BitDepth;
  size_t RowBytes;
  int Level;
  int Filter;                     // PNG_FILTER_* mask
  int Strategy;                   // zlib's
  uint32_t PhysX = 0, PhysY = 0;  // pixels per unit (the unit unknown); 0: no pHYs
};

// libpng reports its failures by longjmp, so this frame holds nothing with a destructor
// but the output, which only grows through the callback. Empty on failure.
void EncodePng(const PngLayout& layout, const uint8_t* rows, std::vector<uint8_t>& out) {
  out.clear();
  const PngFunctions* p = Png();
  if (!p) return;
  png_structp png = p->CreateWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return;
  png_infop info = p->CreateInfoStruct(png);
  if (!info) {
    p->DestroyWriteStruct(&png, nullptr);
    return;
  }
  // png_jmpbuf, through the library's table.
  if (setjmp(*p->SetLongjmpFn(png, longjmp, sizeof(jmp_buf))) != 0) {
    p->DestroyWriteStruct(&png, &info);
    out.clear();
    return;
  }
  p->SetWriteFn(png, &out, AppendBytes, FlushNothing);
  p->SetCompressionLevel(png, layout.Level);
  p->SetCompressionStrategy(png, layout.Strategy);
  p->SetFilter(png, PNG_FILTER_TYPE_BASE, layout.Filter);
  p->SetIhdr(png, info, png_uint_32(layout.Width), png_uint_32(layout.Height), layout.BitDepth,
             layout.ColourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
             PNG_FILTER_TYPE_DEFAULT);
  if (layout.ColourType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[8];
    for (int i = 0; i < 8; ++i) palette[i] = {DisplayRgb[i][0], DisplayRgb[i][1], DisplayRgb[i][2]};
    p->SetPlte(png, info, palette, 8);
  }
  if (layout.PhysX && layout.PhysY)
    p->SetPhys(png, info, layout.PhysX, layout.PhysY, PNG_RESOLUTION_UNKNOWN);
  p->WriteInfo(png, info);
  for (int y = 0; y < layout.Height; ++y)
    p->WriteRow(png, const_cast<png_bytep>(rows + size_t(y) * layout.RowBytes));
  p->WriteEnd(png, info);
  p->DestroyWriteStruct(&png, &info);
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  AppendBigEndian(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  // Only EncodeDeflated writes chunks, and it has loaded the library.
  AppendBigEndian(out, Deflate()->Crc32(0, out.data() + start, out.size() - start));
}

// A PNG of rows (rowBytes each, already packed as the colour type and depth say), the rows
// under filter (0 None, 2 Up, -1 whichever of the two a row's sum says), its image data
// one zlib stream from libdeflate; a palette of RGB triples for an indexed one. Empty on
// failure.
struct DeflatedPng {
  int Width, Height;
  int ColourType, BitDepth;  // 2 RGB, 3 indexed
  size_t RowBytes;
  const uint8_t* Rows;
  const std::vector<uint8_t>* Palette;
  int Filter;
};

// The sum of bytes taken as signed: |int8(b)| is |(b ^ 0x80) - 128|, which SSE2 sums 16
// bytes an instruction.
uint64_t SignedSum(const uint8_t* bytes, size_t size) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi8(char(0x80));
  __m128i total = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    total = _mm_add_epi64(total, _mm_sad_epu8(_mm_xor_si128(v, bias), bias));
  }
  sum = uint64_t(_mm_cvtsi128_si64(total)) +
        uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  for (; i < size; ++i) sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
  return sum;
}

std::vector<uint8_t> EncodeDeflated(const DeflatedPng& png) {
  std::vector<uint8_t> out;
  const size_t rowBytes = png.RowBytes;
  // Every byte is written below: no time spent clearing these first.
  const size_t filteredSize = (rowBytes + 1) * size_t(png.Height);
  const std::unique_ptr<uint8_t[]> filtered(new uint8_t[filteredSize]);
  for (int y = 0; y < png.Height; ++y) {
    uint8_t* row = &filtered[(rowBytes + 1) * size_t(y)];
    const uint8_t* in = png.Rows + rowBytes * size_t(y);
    row[0] = uint8_t(png.Filter < 0 ? 0 : png.Filter);
    if (y == 0 || png.Filter == 0) {
      std::memcpy(row + 1, in, rowBytes);
    } else if (png.Filter > 0) {
      const uint8_t* above = in - rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) row[1 + i] = uint8_t(in[i] - above[i]);
    } else {
      // Up written, and kept when its bytes sum no larger than the row's own (so a row
      // that repeats the one above is all zeros).
      const uint8_t* above = in - rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) row[1 + i] = uint8_t(in[i] - above[i]);
      if (SignedSum(in, rowBytes) < SignedSum(row + 1, rowBytes)) {
        std::memcpy(row + 1, in, rowBytes);
      } else {
        row[0] = 2;
      }
    }
  }
  const DeflateFunctions* deflate = Deflate();
  if (!deflate) return out;
  libdeflate_compressor* compressor = deflate->AllocCompressor(ViewDeflateLevel);
  if (!compressor) return out;
  const size_t bound = deflate->ZlibCompressBound(compressor, filteredSize);
  const std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);
  const size_t packedSize =
      deflate->ZlibCompress(compressor, filtered.get(), filteredSize, packed.get(), bound);
  deflate->FreeCompressor(compressor);
  if (packedSize == 0) return out;
  static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(Signature, Signature + 8);
  std::vector<uint8_t> header;
  AppendBigEndian(header, uint32_t(png.Width));
  AppendBigEndian(header, uint32_t(png.Height));
  // Deflate, the five filters, no interlacing.
  header.insert(header.end(), {uint8_t(png.BitDepth), uint8_t(png.ColourType), 0, 0, 0});
  AppendChunk(out, "IHDR", header.data(), header.size());
  if (png.Palette) AppendChunk(out, "PLTE", png.Palette->data(), png.Palette->size());
  AppendChunk(out, "IDAT", packed.get(), packedSize);
  AppendChunk(out, "IEND", nullptr, 0);
  return out;
}

std::vector<uint8_t> EncodeRgbRows(const uint8_t* rgb, int width, int height) {
  return EncodeDeflated({width, height, 2, 8, size_t(width) * 3, rgb, nullptr, 2});
}

struct Indices {
  int Lines;
  std::vector<uint8_t> Pixels;  // DisplayWidth x Lines ColorIndex values
};

Indices DisplayIndices() {
  const DisplayFrame frame = QueryDisplay();
  Indices out{frame.Lines, std::vector<uint8_t>(size_t(DisplayWidth) * size_t(frame.Lines))};
  ComposeDisplay(frame, out.Pixels.data());
  return out;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" from the desktop's user-dirs.dirs; empty if none.
std::string UserDirsPictures(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path base =
      config && *config ? std::filesystem::path(config) : std::filesystem::path(home) / ".config";
  std::ifstream in(base / "user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    const size_t close = line.find('"', key.size());
    if (close == std::string::npos) return "";
    std::string value = line.substr(key.size(), close - key.size());
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value.empty() || value[0] != '/' ? "" : value;
  }
  return "";
}

}  // namespace

std::vector<uint8_t> EncodeIndexedPng(const uint8_t* indices, int lines, bool smallest) {
  // Two pixels a byte, the left one in the high nibble.
  const size_t rowBytes = DisplayWidth / 2;
  std::vector<uint8_t> packed(rowBytes * size_t(lines));
  for (size_t i = 0; i < packed.size(); ++i)
    packed[i] = uint8_t((indices[2 * i] & 7) << 4 | (indices[2 * i + 1] & 7));
  // The picture fills a 4:3 screen whatever its line count: 640/4 pixels per unit across
  // against lines/3 down, so a normal-display pixel comes out 32:15 tall, interlaced 16:15.
  PngLayout layout{DisplayWidth, lines,           PNG_COLOR_TYPE_PALETTE, 4,
                   rowBytes,     DisplayPngLevel, DisplayPngFilter,       DisplayPngStrategy};
  if (smallest) {
    layout.Level = SmallestPngLevel;
    layout.Strategy = Z_DEFAULT_STRATEGY;
  }
  layout.PhysX = DisplayWidth / 4;
  layout.PhysY = uint32_t(lines) / 3;
  std::vector<uint8_t> png;
  EncodePng(layout, packed.data(), png);
  return png;
}

std::vector<uint8_t> EncodeDisplayPng() {
  const Indices display = DisplayIndices();
  return EncodeIndexedPng(display.Pixels.data(), display.Lines);
}

std::vector<uint8_t> EncodeViewPng(int width, int height) {
  if (width == 0 && height == 0) {
    width = Captures.ViewWidth;
    height = Captures.ViewHeight;
  }
  std::vector<uint8_t> png;
  if (width <= 0 || height <= 0) return png;
  const Indices display = DisplayIndices();
  std::vector<uint8_t> pixels, palette;
  if (ScaleDisplay43Indexed(display.Pixels.data(), display.Lines, width, height, pixels, palette)) {
    // Sixteen colours or fewer: two pixels a byte.
    if (palette.size() <= 16 * 3) {
      // The width is a multiple of 640: whole bytes, no row's end to pad.
      const size_t rowBytes = size_t(width) / 2;
      std::vector<uint8_t> packed(rowBytes * size_t(height));
      for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = uint8_t(pixels[2 * i] << 4 | pixels[2 * i + 1]);
      return EncodeDeflated({width, height, 3, 4, rowBytes, packed.data(), &palette, ViewFilter});
    }
    return EncodeDeflated(
        {width, height, 3, 8, size_t(width), pixels.data(), &palette, ViewFilter});
  }
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  ScaleDisplay43(display.Pixels.data(), display.Lines, width, height, rgb.data());
  return EncodeRgbRows(rgb.data(), width, height);
}

bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::string& png) {
  std::vector<uint8_t> bytes;
  if (width > 0 && height > 0) bytes = EncodeRgbRows(rgb, width, height);
  png.assign(bytes.begin(), bytes.end());
  return !bytes.empty();
}

bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error) {
  std::string why;
  if (!Deflate(&why)) return Fail(error, "cannot write " + path + ": " + why);
  std::string png;
  if (!EncodeRgbPng(rgb, width, height, png))
    return Fail(error, "cannot write " + path + ": PNG encoding failed");
  return WriteFileSafely(path, png.data(), png.size(), error);
}

bool WriteDisplayPng(const std::string& path, std::string* error) {
  std::string why;
  if (!Png(&why)) return Fail(error, "cannot write " + path + ": " + why);
  const std::vector<uint8_t> png = EncodeDisplayPng();
  if (png.empty()) return Fail(error, "cannot write " + path + ": PNG encoding failed");
  return WriteFileSafely(path, png.data(), png.size(), error);
}

bool WriteViewPng(const std::string& path, std::string* error, int width, int height) {
  std::string why;
  if (!Deflate(&why)) return Fail(error, "cannot write " + path + ": " + why);
  const std::vector<uint8_t> png = EncodeViewPng(width, height);
  if (png.empty()) return Fail(error, "cannot write " + path + ": PNG encoding failed");
  return WriteFileSafely(path, png.data(), png.size(), error);
}

std::string DefaultCaptureFolder() {
  const std::string home = HomeFolder();
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  std::string folder =
      pictures && *pictures == '/' ? std::string(pictures) : UserDirsPictures(home);
  if (folder.empty()) {
    if (home.empty()) return "";
    folder = (std::filesystem::path(home) / "Pictures").string();
  }
  return (std::filesystem::path(folder) / "pictora").string();
}

bool SaveScreenshots(const std::string& folder, SavedScreenshots& saved, std::string* error,
                     int width, int height) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Fail(error, "cannot make the capture folder " + folder + ": " + ec.message());
  std::string why;
  if (!Png(&why) || !Deflate(&why)) return Fail(error, "cannot save a screenshot: " + why);
  const std::vector<uint8_t> display = EncodeDisplayPng();
  const std::vector<uint8_t> view = EncodeViewPng(width, height);
  if (display.empty() || view.empty()) return Fail(error, "PNG encoding failed");

  const std::filesystem::path base = folder;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  constexpr int MaxNumber = 9999;
  for (int n = 1; n <= MaxNumber; ++n) {
    const std::string name = ScreenshotBase(local, n);
    const std::string displayPath = (base / (name + ".png")).string();
    const std::string viewPath = (base / (name + "-4x3.png")).string();
    bool taken = false;
    if (!WriteNewFileSafely(displayPath, display.data(), display.size(), &taken, error)) {
      if (taken) continue;
      return false;
    }
    if (!WriteNewFileSafely(viewPath, view.data(), view.size(), &taken, error)) {
      // The pair's first half is ours, just made: it goes, and the next name is tried.
      ::unlink(displayPath.c_str());
      if (taken) continue;
      return false;
    }
    saved = {displayPath, viewPath};
    return true;
  }
  return Fail(error, "cannot save a screenshot in " + folder + ": every name is taken");
}

std::string ShortPath(const std::string& path) {
  const std::string home = HomeFolder();
  if (home.empty() || home == "/" || path.rfind(home + "/", 0) != 0) return path;
  return "~" + path.substr(home.size());
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string CaptureText() {
  const uint8_t* green = Video.Planes[EvenField][PlaneGreen];
  std::string out;
  out.reserve(TextRows * (TextColumns + 1));
  for (int row = 0; row < TextRows; ++row) {
    for (int column = 0; column < TextColumns; ++column) {
      const uint8_t code =
          green[TextLineOffset(uint32_t(row), 0, uint32_t(column)) + HiddenCharacterLine];
      if (code == 0) {
        out += ' ';
      } else if (code >= 32 && code <= 126) {
        out += char(code);
      } else {
        AppendUtf8(out, Cp437Unicode[code]);
      }
    }
    out += '\n';
  }
  return out;
}

bool WriteTextCapture(const std::string& path, std::string* error) {
  const std::string text = CaptureText();
  return WriteFileSafely(path, text.data(), text.size(), error);
}
