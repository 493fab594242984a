// The captures' pixels and names without an encoder: the 4:3 scaler and the screenshot
// names, shared with the web page, which has no libpng and lets the browser encode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/capture.h"
#include "platform/display.h"

namespace {

// One output pixel's two source pixels along an axis and the second one's weight (0..256).
struct Tap {
  int First, Second, Weight;
};

// The taps of nearest-neighbour to the whole multiple k of source at or above target, then
// linear sampling at the target's pixel centres; exact copies when the multiple is target.
std::vector<Tap> AxisTaps(int source, int target) {
  const int k = std::max(1, (target + source - 1) / source);
  const int up = source * k;
  std::vector<Tap> taps(size_t(std::max(target, 0)));
  for (int d = 0; d < target; ++d) {
    if (up == target) {
      taps[size_t(d)] = {d / k, d / k, 0};
      continue;
    }
    double position = (d + 0.5) * up / target - 0.5;
    position = std::clamp(position, 0.0, double(up - 1));
    const int first = int(position);
    const int second = std::min(first + 1, up - 1);
    const int weight = int(std::lround((position - first) * 256));
    taps[size_t(d)] = {first / k, second / k, weight};
  }
  return taps;
}

}  // namespace

void ScaleDisplay43(const uint8_t* indices, int lines, int width, int height, uint8_t* rgb) {
  const std::vector<Tap> across = AxisTaps(DisplayWidth, width);
  const std::vector<Tap> down = AxisTaps(lines, height);
  // Each line scaled across once, with 8 bits of weight to spare (x 256), ...
  const size_t rowValues = size_t(width) * 3;
  std::vector<uint16_t> scaled(size_t(lines) * rowValues);
  for (int line = 0; line < lines; ++line) {
    const uint8_t* in = indices + size_t(line) * DisplayWidth;
    uint16_t* out = &scaled[size_t(line) * rowValues];
    for (const Tap& tap : across) {
      const uint8_t* a = DisplayRgb[in[tap.First] & 7];
      const uint8_t* b = DisplayRgb[in[tap.Second] & 7];
      for (int c = 0; c < 3; ++c) *out++ = uint16_t(a[c] * (256 - tap.Weight) + b[c] * tap.Weight);
    }
  }
  // ... then every output row from its two lines.
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[size_t(y)];
    const uint16_t* a = &scaled[size_t(tap.First) * rowValues];
    const uint16_t* b = &scaled[size_t(tap.Second) * rowValues];
    uint8_t* out = rgb + size_t(y) * rowValues;
    const uint32_t wa = uint32_t(256 - tap.Weight), wb = uint32_t(tap.Weight);
    for (size_t i = 0; i < rowValues; ++i) out[i] = uint8_t((a[i] * wa + b[i] * wb + 32768) >> 16);
  }
}

bool ScaleDisplay43Indexed(const uint8_t* indices, int lines, int width, int height,
                           std::vector<uint8_t>& pixels, std::vector<uint8_t>& palette) {
  if (width <= 0 || height <= 0 || width % DisplayWidth != 0) return false;
  const int copies = width / DisplayWidth;  // every column a copy: one tap a column, weight 0
  const std::vector<Tap> down = AxisTaps(lines, height);
  // A colour is a line's colour, or two lines' colours and the weight between them; each
  // is given a palette entry when first met, one entry for each RGB value.
  constexpr int Weights = 257;
  std::vector<int16_t> entryOf(size_t(8 * 8 * Weights), -1);
  std::vector<std::array<uint8_t, 3>> entries;
  const auto entry = [&](int a, int b, int w) -> int {
    if (a == b || w == 0) b = a, w = 0;
    if (w == 256) a = b, w = 0;
    int16_t& known = entryOf[size_t((a * 8 + b) * Weights + w)];
    if (known >= 0) return known;
    std::array<uint8_t, 3> rgb;
    for (int c = 0; c < 3; ++c) {
      // ScaleDisplay43's arithmetic for a column copied whole: a value of 256 x the colour.
      const uint32_t first = uint32_t(DisplayRgb[a][c]) * 256,
                     second = uint32_t(DisplayRgb[b][c]) * 256;
      rgb[size_t(c)] = uint8_t((first * uint32_t(256 - w) + second * uint32_t(w) + 32768) >> 16);
    }
    size_t at = size_t(std::find(entries.begin(), entries.end(), rgb) - entries.begin());
    if (at == entries.size()) {
      if (entries.size() == 256) return -1;
      entries.push_back(rgb);
    }
    known = int16_t(at);
    return known;
  };
  pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[size_t(y)];
    uint8_t* out = &pixels[size_t(y) * size_t(width)];
    // Rows between the same lines at the same weight are the same row.
    if (y > 0 && tap.First == down[size_t(y - 1)].First &&
        tap.Second == down[size_t(y - 1)].Second && tap.Weight == down[size_t(y - 1)].Weight) {
      std::memcpy(out, out - width, size_t(width));
      continue;
    }
    const uint8_t* first = indices + size_t(tap.First) * DisplayWidth;
    const uint8_t* second = indices + size_t(tap.Second) * DisplayWidth;
    int16_t ofPair[64];
    std::fill(std::begin(ofPair), std::end(ofPair), int16_t(-1));
    for (int x = 0; x < DisplayWidth; ++x) {
      const int pair = (first[x] & 7) * 8 + (second[x] & 7);
      if (ofPair[pair] < 0) {
        ofPair[pair] = int16_t(entry(pair / 8, pair % 8, tap.Weight));
        if (ofPair[pair] < 0) return false;
      }
      const uint8_t value = uint8_t(ofPair[pair]);
      if (copies == 2) {
        out[0] = out[1] = value;
        out += 2;
      } else {
        for (int k = 0; k < copies; ++k) *out++ = value;
      }
    }
  }
  palette.clear();
  for (const auto& rgb : entries) palette.insert(palette.end(), rgb.begin(), rgb.end());
  return true;
}

std::string ScreenshotBase(const std::tm& local, int number) {
  char base[48];
  std::snprintf(base, sizeof base, "pictora-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return number > 1 ? std::string(base) + "-" + std::to_string(number) : std::string(base);
}
