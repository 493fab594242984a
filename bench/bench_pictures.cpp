/*
 * Builds GIF pictures in memory: a formula fills an image of palette indexes, its rows are put
 * into stream order, and an LZW encoder packs them. Make joins these steps and may encode twice:
 * first the whole picture, which also tells how many pixels fit the viewer's code limit, then just
 * the rows holding those pixels. Images stay top to bottom until StreamOrder, and no state is kept
 * between calls.
 */
#include "bench/bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int MaxCode = 4096;

// Codes packed from the least significant bit up, as GIF stores them.
struct BitWriter {
  std::vector<uint8_t> Bytes;
  uint64_t Bits = 0;  // bits written
  // Appends the low width bits of code, opening a zero byte whenever the last is full, so a code
  // may straddle bytes. Codes 4 and 1 at 3 bits each give 4 + (1 << 3) = 0x0C.
  void Put(unsigned code, int width) {
    for (int i = 0; i < width; ++i, ++Bits) {
      if (Bits % 8 == 0) Bytes.push_back(0);
      if (code & (1u << i)) Bytes.back() |= uint8_t(1u << (Bits % 8));
    }
  }
};

void PutWord(std::vector<uint8_t>& out, int value) {
  out.push_back(uint8_t(value & 0xFF));
  out.push_back(uint8_t((value >> 8) & 0xFF));
}

// Colours spread over the whole cube, so every display colour appears.
void PutPalette(std::vector<uint8_t>& out, int bits) {
  const int entries = 1 << bits;
  for (int i = 0; i < entries; ++i) {
    // Two entries are plain black and white. Otherwise each channel steps by an odd factor modulo
    // 256, so no channel repeats a value within a 256-entry table.
    const int v = entries == 2 ? i * 255 : i;
    out.push_back(uint8_t(entries == 2 ? v : (v * 37 + 11) & 0xFF));
    out.push_back(uint8_t(entries == 2 ? v : (v * 91 + 53) & 0xFF));
    out.push_back(uint8_t(entries == 2 ? v : (v * 53 + 97) & 0xFF));
  }
}

// Deterministic pseudo-random numbers (a 64-bit LCG's high bits).
struct Lcg {
  uint64_t State;
  uint32_t Next() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(State >> 33);
  }
};

// A smooth field with fine detail, error-diffused to the palette: short strings.
std::vector<uint8_t> DitheredImage(int width, int height, int bits) {
  const int levels = (1 << bits) - 1;
  std::vector<uint8_t> image(size_t(width) * height);
  // Two rows of pending error take turns by the parity of y, with a spare cell at both ends for
  // the x - 1 and x + 1 writes at the edges.
  std::vector<double> error(size_t(width + 2) * 2, 0.0);
  const double cx = width / 3.0, cy = height / 2.0;
  for (int y = 0; y < height; ++y) {
    double* now = &error[size_t(y & 1) * (width + 2) + 1];
    double* below = &error[size_t((y + 1) & 1) * (width + 2) + 1];
    // This buffer served row y - 1; errors left in it would leak into row y + 1.
    std::fill(below - 1, below + width + 1, 0.0);
    for (int x = 0; x < width; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      const double f =
          0.5 + 0.3 * std::sin(x * 0.05 + y * 0.03) + 0.2 * std::sin(r * 0.09) * std::cos(y * 0.02);
      const double want = f * levels + now[x];
      // Passed-on error can push want outside the palette, hence the clamp. With 2 colours a want
      // of 0.6 becomes 1 and leaves -0.4, of which -0.175 goes right; the four shares add up to
      // the whole error.
      const int q = std::clamp(int(std::lround(want)), 0, levels);
      const double e = want - q;
      now[x + 1] += e * 7 / 16;
      below[x - 1] += e * 3 / 16;
      below[x] += e * 5 / 16;
      below[x + 1] += e * 1 / 16;
      image[size_t(y) * width + x] = uint8_t(q);
    }
  }
  return image;
}

// Blocks and discs of one colour each: long strings.
std::vector<uint8_t> FlatImage(int width, int height, int bits) {
  const int colours = 1 << bits;
  std::vector<uint8_t> image(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int c = (x / 80 + (y / 60) * 3) % colours;
      // Disc centres fall where four blocks meet, and the shift is added to each block's own
      // colour: with 16 colours it is 9, so block 0 turns to 9 and block 1 to 10.
      const int dx = x % 160 - 80, dy = y % 120 - 60;
      if (dx * dx + dy * dy < 40 * 40) c = (c + colours / 2 + 1) % colours;
      image[size_t(y) * width + x] = uint8_t(c);
    }
  return image;
}

std::vector<uint8_t> NoiseImage(int width, int height) {
  Lcg random{20261224};
  std::vector<uint8_t> image(size_t(width) * height);
  for (uint8_t& p : image) p = uint8_t(random.Next() >> 8);
  return image;
}

std::vector<uint8_t> StreamOrder(const std::vector<uint8_t>& image, int width, int height,
                                 bool interlaced) {
  if (!interlaced) return image;
  std::vector<uint8_t> stream;
  stream.reserve(image.size());
  for (int row : InterlacedRowOrder(height))
    stream.insert(stream.end(), image.begin() + size_t(row) * width,
                  image.begin() + size_t(row + 1) * width);
  return stream;
}

// The viewer's answers: interlace for tall pictures, squeeze for wide ones.
std::string Answers(int width, int height) {
  // Height comes before width: 640 x 480 gives one key, 1024 x 768 two. BM_View rejects a run that
  // leaves keys over or wants more.
  std::string keys;
  if (height > 225) keys += 'y';
  if (width > 640) keys += 'y';
  return keys;
}

BenchPicture Make(PictureKind kind, const char* kindName, int width, int height, int bits,
                  bool interlaced, const std::vector<uint8_t>& image) {
  BenchPicture p{};
  p.Kind = kind;
  p.Name = std::string(kindName) + "-" + std::to_string(1 << bits) + "-" + std::to_string(width) +
           "x" + std::to_string(height) + (interlaced ? "-interlaced" : "-plain");
  p.Width = width;
  p.Height = height;
  p.Bits = bits;
  p.Interlaced = interlaced;
  p.Answers = Answers(width, height);
  const std::vector<uint8_t> stream = StreamOrder(image, width, height, interlaced);
  p.File = EncodeGif(width, height, bits, interlaced, stream, ViewerCodeBytes, &p.ViewerPixels);
  // The other decoders get the rows that hold the viewer's pixels, as a picture of its own.
  p.PrefixHeight = int((p.ViewerPixels + size_t(width) - 1) / size_t(width));
  // The division rounds up: 100,000 pixels at width 640 need 157 rows.
  if (p.PrefixHeight >= height) {
    p.PrefixHeight = height;
    p.Prefix = p.File;
  } else {
    // The cut is made in stream order, so an interlaced prefix starts with the same rows, and the
    // same codes, as File.
    const std::vector<uint8_t> rows(stream.begin(),
                                    stream.begin() + size_t(p.PrefixHeight) * width);
    p.Prefix = EncodeGif(width, p.PrefixHeight, bits, interlaced, rows);
  }
  return p;
}

}  // namespace

// Each row appears once; height 10 gives 0 8, 4, 2 6, then 1 3 5 7 9.
std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> rows;
  constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  return rows;
}

std::vector<uint8_t> EncodeGif(int width, int height, int bits, bool interlaced,
                               const std::vector<uint8_t>& stream, size_t codeBytes,
                               size_t* pixelsWithin) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(uint8_t(0x80 | ((bits - 1) << 4) | (bits - 1)));
  out.push_back(0);  // background
  out.push_back(0);  // aspect
  PutPalette(out, bits);
  out.push_back(',');
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(interlaced ? 0x40 : 0x00);

  // GIF allows no code size below 2, so 1-bit pictures get clear 4, end 5, first string code 6 and
  // 3-bit codes.
  const int minimumCodeSize = std::max(2, bits);
  const unsigned clear = 1u << minimumCodeSize, end = clear + 1;
  out.push_back(uint8_t(minimumCodeSize));

  // child[code * 256 + pixel]: the code of the string code + pixel, 0 when there is none.
  std::vector<uint16_t> child(size_t(MaxCode) * 256, 0);
  BitWriter writer;
  int width_ = minimumCodeSize + 1;
  unsigned next = end + 1;
  size_t codesSinceClear = 0;
  size_t pixelsDone = 0, pixelsInLimit = 0;
  const uint64_t limitBits = uint64_t(codeBytes) * 8;
  auto emit = [&](unsigned code, size_t pixels) {
    writer.Put(code, width_);
    pixelsDone += pixels;
    // Bits only grows, so the count freezes at the first code that ends past the limit. Sub-block
    // length bytes are not part of it.
    if (writer.Bits <= limitBits) pixelsInLimit = pixelsDone;
    // The decoder makes an entry for every code after the first since a clear code and
    // widens once its next entry reaches the width's limit: the same count here.
    if (code != clear && code != end) {
      // With 8-bit pixels the 255th code meets 258 + 254 = 512, so the 256th is the first written
      // in 10 bits.
      if (codesSinceClear > 0 && end + 1 + codesSinceClear >= (1u << width_) && width_ < 12)
        ++width_;
      ++codesSinceClear;
    }
  };
  writer.Put(clear, width_);
  if (!stream.empty()) {
    unsigned current = stream[0];
    size_t length = 1;
    for (size_t i = 1; i < stream.size(); ++i) {
      const uint8_t pixel = stream[i];
      const uint16_t found = child[size_t(current) * 256 + pixel];
      if (found != 0) {
        current = found;
        ++length;
        continue;
      }
      emit(current, length);
      if (next < MaxCode - 1) {
        child[size_t(current) * 256 + pixel] = uint16_t(next++);
      } else {
        // The clear code must go out at the old width, because the decoder reads it before
        // resetting its own. The pixel in hand then starts a new string, and the pair that failed
        // gets no entry.
        writer.Put(clear, width_);
        std::memset(child.data(), 0, child.size() * sizeof child[0]);
        width_ = minimumCodeSize + 1;
        next = end + 1;
        codesSinceClear = 0;
      }
      current = pixel;
      length = 1;
    }
    emit(current, length);
  }
  // A single pixel of value 1 in a 1-bit picture gives codes 4, 1 and 5 at 3 bits each, the bytes
  // 4C 01.
  writer.Put(end, width_);

  // A sub-block's length is one byte, hence at most 255; a zero length ends the data.
  for (size_t at = 0; at < writer.Bytes.size(); at += 255) {
    const size_t count = std::min<size_t>(255, writer.Bytes.size() - at);
    out.push_back(uint8_t(count));
    out.insert(out.end(), writer.Bytes.begin() + at, writer.Bytes.begin() + at + count);
  }
  out.push_back(0);
  out.push_back(';');
  if (pixelsWithin) *pixelsWithin = codeBytes == 0 ? pixelsDone : pixelsInLimit;
  return out;
}

std::vector<BenchPicture> MakeBenchPictures() {
  std::vector<BenchPicture> pictures;
  constexpr int sizes[3][2] = {{320, 200}, {640, 480}, {1024, 768}};
  for (const auto& size : sizes)
    for (int bits : {1, 4, 8})
      for (bool interlaced : {false, true}) {
        pictures.push_back(Make(PictureKind::Dithered, "dither", size[0], size[1], bits, interlaced,
                                DitheredImage(size[0], size[1], bits)));
        pictures.push_back(Make(PictureKind::Flat, "flat", size[0], size[1], bits, interlaced,
                                FlatImage(size[0], size[1], bits)));
      }
  pictures.push_back(Make(PictureKind::Noise, "noise", 640, 480, 8, false, NoiseImage(640, 480)));
  // The fixed cost of a view: one pixel.
  pictures.push_back(Make(PictureKind::Tiny, "tiny", 1, 1, 1, false, {1}));
  return pictures;
}
