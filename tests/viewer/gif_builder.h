// GIF files for tests, built from short recipes: a header, colour tables, extensions, an
// image descriptor and a code stream, either encoded from pixels or written code by code.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/session.h"

namespace gif {

struct Rgb {
  uint8_t R, G, B;
};

// Little-endian bit packer for LZW codes, as GIF stores them.
class CodeWriter {
 public:
  void Put(uint32_t code, int width) {
    acc_ |= uint64_t(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  std::vector<uint8_t> Finish() {
    if (bits_ > 0) bytes_.push_back(uint8_t(acc_));
    bits_ = 0;
    acc_ = 0;
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// A plain GIF LZW encoder: variable width, a clear code first, a clear code whenever the
// table fills, the end code last. deferClear: keep emitting 12-bit codes with a full table
// instead (what some encoders do).
inline std::vector<uint8_t> EncodeLzw(const std::vector<uint8_t>& pixels, int minCodeSize,
                                      bool deferClear = false) {
  const uint32_t clear = 1u << minCodeSize, end = clear + 1;
  CodeWriter out;
  int width = minCodeSize + 1;
  uint32_t next = clear + 2;
  // table[prefix * 256 + pixel] = code, 0 = none
  std::vector<uint16_t> table(4096 * 256, 0);
  auto reset = [&] {
    std::fill(table.begin(), table.end(), 0);
    width = minCodeSize + 1;
    next = clear + 2;
  };
  out.Put(clear, width);
  if (pixels.empty()) {
    out.Put(end, width);
    return out.Finish();
  }
  uint32_t prefix = pixels[0];
  bool full = false;
  for (size_t i = 1; i < pixels.size(); ++i) {
    const uint8_t p = pixels[i];
    const uint16_t found = table[prefix * 256 + p];
    if (found != 0 && !full) {
      prefix = found;
      continue;
    }
    if (found != 0 && full && deferClear) {
      prefix = found;
      continue;
    }
    out.Put(prefix, width);
    if (next < 4096) {
      table[prefix * 256 + p] = uint16_t(next);
      ++next;
      // The decoder widens when its table reaches 2^width; it lags one entry behind.
      if (next > (1u << width) && width < 12) ++width;
    }
    if (next == 4096 && !deferClear) {
      out.Put(clear, width);
      reset();
    } else if (next == 4096) {
      full = true;
    }
    prefix = p;
  }
  out.Put(prefix, width);
  // The decoder makes one more entry for the last code; widen if that reaches the limit.
  if (next < 4096 && next + 1 > (1u << width) && width < 12) ++width;
  out.Put(end, width);
  return out.Finish();
}

// Sub-block framing: counts of 1..blockSize, then the zero count. withTerminator false
// leaves the zero count off.
inline std::vector<uint8_t> Blocks(const std::vector<uint8_t>& data, size_t blockSize = 255,
                                   bool withTerminator = true) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < data.size(); i += blockSize) {
    const size_t n = std::min(blockSize, data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  if (withTerminator) out.push_back(0);
  return out;
}

struct Recipe {
  std::string Signature = "GIF87a";
  uint16_t Width = 8, Height = 8;
  int GlobalBits = 4;       // 1..8, 0 = no global table
  std::vector<Rgb> Global;  // padded with black to 2^GlobalBits
  int LocalBits = 0;        // 0 = no local table
  std::vector<Rgb> Local;
  bool Interlaced = false;
  int MinCodeSize = 0;                           // 0 = max(2, table bits)
  std::vector<std::vector<uint8_t>> Extensions;  // each: label, then its sub-block data
  std::vector<uint8_t> Pixels;  // Width x Height in stream order (row order for interlaced)
  std::vector<uint8_t> Codes;   // if not empty, used as the LZW data instead of Pixels
  size_t BlockSize = 255;
};

inline void Word(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

inline void Table(std::vector<uint8_t>& out, const std::vector<Rgb>& colours, int bits) {
  for (int i = 0; i < (1 << bits); ++i) {
    const Rgb c = i < int(colours.size()) ? colours[size_t(i)] : Rgb{0, 0, 0};
    out.insert(out.end(), {c.R, c.G, c.B});
  }
}

inline int CodeSize(const Recipe& r) {
  if (r.MinCodeSize) return r.MinCodeSize;
  const int bits = r.LocalBits ? r.LocalBits : r.GlobalBits;
  return bits < 2 ? 2 : bits;
}

// The whole file: header, tables, extensions, one image, trailer.
inline std::vector<uint8_t> Build(const Recipe& r) {
  std::vector<uint8_t> out(r.Signature.begin(), r.Signature.end());
  Word(out, r.Width);                                                              // screen width
  Word(out, r.Height);                                                             // screen height
  out.push_back(uint8_t(r.GlobalBits ? 0x80 | 0x70 | (r.GlobalBits - 1) : 0x70));  // packed
  out.push_back(0);                                                                // background
  out.push_back(0);                                                                // aspect
  if (r.GlobalBits) Table(out, r.Global, r.GlobalBits);
  for (const auto& ext : r.Extensions) {
    out.push_back(0x21);
    out.push_back(ext[0]);  // label
    const auto body = Blocks(std::vector<uint8_t>(ext.begin() + 1, ext.end()));
    out.insert(out.end(), body.begin(), body.end());
  }
  out.push_back(0x2C);  // image separator
  Word(out, 0);         // left
  Word(out, 0);         // top
  Word(out, r.Width);
  Word(out, r.Height);
  out.push_back(uint8_t((r.Interlaced ? 0x40 : 0) | (r.LocalBits ? 0x80 | (r.LocalBits - 1) : 0)));
  if (r.LocalBits) Table(out, r.Local, r.LocalBits);
  const int mcs = CodeSize(r);
  out.push_back(uint8_t(mcs));
  const auto data = r.Codes.empty() ? EncodeLzw(r.Pixels, mcs) : r.Codes;
  const auto blocks = Blocks(data, r.BlockSize);
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.push_back(0x3B);  // trailer
  return out;
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The eight display colours as palette entries, then a grey ramp for the rest.
inline std::vector<Rgb> Palette(int bits) {
  std::vector<Rgb> p;
  for (int i = 0; i < (1 << bits); ++i) {
    const uint8_t v = uint8_t(i * 255 / ((1 << bits) - 1 ? (1 << bits) - 1 : 1));
    if (i < 8)
      p.push_back({uint8_t(i & 2 ? 255 : 0), uint8_t(i & 4 ? 255 : 0), uint8_t(i & 1 ? 255 : 0)});
    else
      p.push_back({v, uint8_t(255 - v), uint8_t(v ^ 0x80)});
  }
  return p;
}

// Pixels of a pattern that exercises every value and long and short runs.
inline std::vector<uint8_t> Pattern(uint16_t w, uint16_t h, int bits) {
  std::vector<uint8_t> px(size_t(w) * h);
  const unsigned n = 1u << bits;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px[y * w + x] = uint8_t(((x / 7) + (y / 3) * 3 + ((x * y) % 11 == 0 ? 5 : 0)) % n);
  return px;
}

// ---------------------------------------------------------------------------------------
// The reference: giflib decodes the same bytes, and the pixels are placed as the Z-100
// viewer places them. Written apart from the viewer, from the GIF rules.

struct Layout {
  bool Ok = false;  // a GIF87a file whose first image can be located
  uint16_t Width = 0, Height = 0;
  bool Interlaced = false;
  int MinCodeSize = 0;
  uint8_t Colors[256] = {};   // display colour of each pixel value (tables in force, else 0)
  size_t DataStart = 0;       // offset of the first sub-block count
  bool DataComplete = false;  // the zero count is in the file
};

inline uint8_t Z100Colour(const uint8_t* rgb) {
  return uint8_t((rgb[1] > 127 ? 4 : 0) | (rgb[0] > 127 ? 2 : 0) | (rgb[2] > 127 ? 1 : 0));
}

// Walks the file's structure up to the first image's data; a GIF89a file only when asked
// (its extensions are walked over like any others).
inline Layout Locate(const std::string& f, bool gif89a = false) {
  Layout l;
  auto at = [&](size_t i) { return uint8_t(f[i]); };
  if (f.size() < 13) return l;
  if (f.compare(0, 6, "GIF87a") != 0 && !(gif89a && f.compare(0, 6, "GIF89a") == 0)) return l;
  size_t i = 13;
  if (at(10) & 0x80) {
    const size_t n = size_t(1) << ((at(10) & 7) + 1);
    if (f.size() < i + 3 * n) return l;
    for (size_t k = 0; k < n; ++k)
      l.Colors[k] = Z100Colour(reinterpret_cast<const uint8_t*>(&f[i + 3 * k]));
    i += 3 * n;
  }
  for (;;) {
    if (i >= f.size()) return l;
    if (at(i) == 0x2C) break;
    if (at(i) != 0x21) return l;
    i += 2;
    for (;;) {
      if (i >= f.size()) return l;
      const size_t n = at(i);
      i += 1 + n;
      if (n == 0) break;
    }
  }
  if (f.size() < i + 10) return l;
  l.Width = uint16_t(at(i + 5) | at(i + 6) << 8);
  l.Height = uint16_t(at(i + 7) | at(i + 8) << 8);
  const uint8_t packed = at(i + 9);
  l.Interlaced = packed & 0x40;
  i += 10;
  if (packed & 0x80) {
    const size_t n = size_t(1) << ((packed & 7) + 1);
    if (f.size() < i + 3 * n) return l;
    for (size_t k = 0; k < n; ++k)
      l.Colors[k] = Z100Colour(reinterpret_cast<const uint8_t*>(&f[i + 3 * k]));
    i += 3 * n;
  }
  if (i >= f.size()) return l;
  l.MinCodeSize = at(i);
  l.DataStart = i + 1;
  size_t j = l.DataStart;
  while (j < f.size() && at(j) != 0) j += 1 + at(j);
  l.DataComplete = j < f.size();
  l.Ok = true;
  return l;
}

// The viewer reaches this much image data at most.
constexpr size_t ViewerReach = 127000;

// The file as giflib can read it, up to the last data byte present and at most limit data
// bytes: sub-blocks cut to what is there, then the zero count and the trailer.
inline std::string Mended(const std::string& f, const Layout& l, size_t limit) {
  size_t j = l.DataStart, taken = 0;
  std::string out = f.substr(0, j);
  while (j < f.size()) {
    const size_t n = std::min({size_t(uint8_t(f[j])), f.size() - j - 1, limit - taken});
    if (n == 0) break;
    taken += n;
    out += char(n);
    out += f.substr(j + 1, n);
    j += 1 + uint8_t(f[j]);
  }
  out += '\0';
  out += ';';
  return out;
}

struct Decoded {
  std::vector<uint8_t> Pixels;  // row order, Width x Height
  std::vector<bool> Present;    // decoded before any fault
  int ErrorCode = 0;            // giflib's error at the first fault, 0 if none
};

struct MemoryReader {
  const std::string* Data;
  size_t Pos;
};

inline int ReadMemory(GifFileType* g, GifByteType* buf, int n) {
  auto* r = static_cast<MemoryReader*>(g->UserData);
  const size_t k = std::min<size_t>(size_t(n), r->Data->size() - r->Pos);
  std::memcpy(buf, r->Data->data() + r->Pos, k);
  r->Pos += k;
  return int(k);
}

// Decodes the first image one pixel at a time, so that a fault leaves exactly the pixels
// decoded before it.
inline Decoded DecodeFirstImage(const std::string& file, const Layout& l,
                                size_t limit = ViewerReach) {
  Decoded d;
  const size_t n = size_t(l.Width) * l.Height;
  d.Pixels.assign(n, 0);
  d.Present.assign(n, false);
  std::string bytes = Mended(file, l, limit);
  bytes[3] = '8';  // giflib reads either version alike; keep it from judging the signature
  MemoryReader reader{&bytes, 0};
  int error = 0;
  GifFileType* g = DGifOpen(&reader, ReadMemory, &error);
  if (!g) {
    d.ErrorCode = error ? error : -1;
    return d;
  }
  GifRecordType type;
  for (;;) {
    if (DGifGetRecordType(g, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) break;
      while (ext && DGifGetExtensionNext(g, &ext) != GIF_ERROR) {
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(g) == GIF_ERROR) break;
    // Rows in the file's order, placed at their row of the picture.
    std::vector<uint32_t> rows;
    if (l.Interlaced) {
      const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (uint32_t y = start[p]; y < l.Height; y += step[p]) rows.push_back(y);
    } else {
      for (uint32_t y = 0; y < l.Height; ++y) rows.push_back(y);
    }
    bool fault = false;
    for (uint32_t y : rows) {
      for (uint32_t x = 0; x < l.Width && !fault; ++x) {
        GifPixelType p;
        if (DGifGetLine(g, &p, 1) == GIF_ERROR) {
          fault = true;
          break;
        }
        d.Pixels[size_t(y) * l.Width + x] = p;
        d.Present[size_t(y) * l.Width + x] = true;
      }
      if (fault) break;
    }
    if (fault) d.ErrorCode = g->Error ? g->Error : -1;
    break;
  }
  DGifCloseFile(g, &error);
  return d;
}

struct Options {
  bool UseInterlace = false, HalveHeight = false, HalveWidth = false, DoubleWidth = false;
};

// What the two fields should hold after the view: -1 where nothing was drawn and the
// field's earlier contents stay (the even field's is the cleared screen), -2 where the
// reference met a defect and cannot say.
struct Screen {
  std::vector<int> Field[2];
  Screen() {
    Field[0].assign(640 * 225, -1);
    Field[1].assign(640 * 225, -1);
  }
};

inline Screen Place(const Layout& l, const Decoded& d, const Options& o) {
  Screen s;
  auto put = [&](uint32_t x, uint32_t y, int field, int c) {
    if (x < 640 && y < 225 && (c >= 0 || s.Field[field][y * 640 + x] < 0))
      s.Field[field][y * 640 + x] = c;
  };
  // Past a defect (not a mere end of the data) the viewer's pixels follow its own rules.
  const bool unknownMissing = d.ErrorCode != 0 && d.ErrorCode != D_GIF_ERR_EOF_TOO_SOON &&
                              d.ErrorCode != D_GIF_ERR_READ_FAILED;
  for (uint32_t y = 0; y < l.Height; ++y) {
    if (o.HalveHeight && (y & 1)) continue;
    for (uint32_t x = 0; x < l.Width; ++x) {
      const size_t i = size_t(y) * l.Width + x;
      if (!d.Present[i] && !unknownMissing) continue;
      const int c = d.Present[i] ? l.Colors[d.Pixels[i]] : -2;
      uint32_t px = o.HalveWidth ? x / 2 : x;
      if (o.DoubleWidth) px *= 2;
      const uint32_t py = o.HalveHeight ? y / 2 : y;
      const int field = o.UseInterlace ? int(y & 1) : 0;
      const uint32_t line = o.UseInterlace ? y / 2 : py;
      put(px, line, field, c);
      if (o.DoubleWidth) put(px + 1, line, field, c);
    }
  }
  // Past a defect a stream's pixels may run on beyond the last row, as the viewer lets them.
  if (unknownMissing)
    for (auto& f : s.Field)
      for (int& v : f)
        if (v == -1) v = -2;
  return s;
}

// Pixels that hardly compress: the LZW data grow about as fast as the pixels.
inline std::vector<uint8_t> Noise(uint16_t w, uint16_t h, int bits, uint32_t seed = 1) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (auto& p : px) {
    seed = seed * 1103515245u + 12345u;
    p = uint8_t((seed >> 16) & ((1u << bits) - 1));
  }
  return px;
}

}  // namespace gif

// ---------------------------------------------------------------------------------------
// Viewing one GIF in a whole session and comparing the screen with the reference.

namespace picture {

// The list's background, which the view's cleared screen keeps where nothing is drawn.
constexpr int ListBackground = 1;

// The answers a user who says yes to every question gives, and the options they lead to on
// a machine that can interlace.
inline std::string YesAnswers(const gif::Layout& l, gif::Options* o = nullptr) {
  std::string keys;
  gif::Options opt;
  if (l.Height > 225) {
    keys += "y";
    opt.UseInterlace = true;
  }
  if (l.Width > 640) {
    keys += "y";
    opt.HalveWidth = true;
  } else if (l.Width <= 320) {
    opt.DoubleWidth = true;
  }
  if (o) *o = opt;
  return keys;
}

struct ViewResult {
  int ExitCode = -1;
  ScreenShot Shot;  // at the bell
  std::vector<std::string> Rows;
};

// Enter on the only file, the answers, a shot at the bell, a key, F0.
inline ViewResult View(const std::string& bytes, const std::string& answers,
                       MachineSetup setup = {}) {
  Session s;
  s.AddFile("pic.gif", bytes);
  ViewResult r;
  r.ExitCode = s.Run("<Enter>" + answers + s.Shot("bell") + s.Text("bell") + " <F0>", "", setup);
  r.Shot = s.Screen("bell");
  r.Rows = s.Rows("bell");
  return r;
}

// Differences between the shot and the expected fields; where a field holds -1 the even
// field must show the background and the odd field may hold anything; -2 may hold anything.
inline ::testing::AssertionResult Matches(const ScreenShot& shot, const gif::Screen& want,
                                          bool interlaced) {
  const int lines = interlaced ? 450 : 225;
  if (shot.Width != 640 || shot.Height != lines)
    return ::testing::AssertionFailure() << "shot is " << shot.Width << " x " << shot.Height;
  int wrong = 0;
  std::string first;
  for (int line = 0; line < lines; ++line) {
    const int field = interlaced ? line & 1 : 0;
    const int y = interlaced ? line / 2 : line;
    for (int x = 0; x < 640; ++x) {
      int expect = want.Field[field][size_t(y) * 640 + size_t(x)];
      if (expect == -2) continue;
      if (expect < 0 && field == 1) continue;
      if (expect < 0) expect = ListBackground;
      const int got = shot.Pixel(x, line);
      if (got != expect && wrong++ == 0)
        first = "field " + std::to_string(field) + " (" + std::to_string(x) + ", " +
                std::to_string(y) + "): got " + std::to_string(got) + ", want " +
                std::to_string(expect);
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, first at " << first;
}

// The whole check for one file: the view ran to the bell and shows the reference picture.
inline ::testing::AssertionResult ShowsReference(const std::string& bytes,
                                                 const MachineSetup& setup = {}) {
  const gif::Layout l = gif::Locate(bytes, setup.Gif89aAccepted);
  if (!l.Ok) return ::testing::AssertionFailure() << "the reference cannot locate the image";
  gif::Options o;
  const std::string answers = YesAnswers(l, &o);
  const ViewResult r = View(bytes, answers, setup);
  if (r.ExitCode != 0) return ::testing::AssertionFailure() << "exit code " << r.ExitCode;
  const gif::Decoded d = gif::DecodeFirstImage(bytes, l);
  return Matches(r.Shot, gif::Place(l, d, o), o.UseInterlace);
}

}  // namespace picture
