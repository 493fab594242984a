// The captures' pixels and names without an encoder: the 4:3 scaler and the screenshot
// names, shared with the web page, which has no libpng and lets the browser encode.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

std::string ScreenshotBase(const std::tm& local, int number) {
  char base[48];
  std::snprintf(base, sizeof base, "pictora-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return number > 1 ? std::string(base) + "-" + std::to_string(number) : std::string(base);
}
