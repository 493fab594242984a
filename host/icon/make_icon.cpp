// Draws pictora's icon: the machine's monitor showing a picture, in its eight colours and
// nothing between them, at any size. Usage: make_icon SIZE OUT.png
//
// Shapes are laid out on a unit square and each pixel takes the colour of the topmost
// shape under its centre, so every size is drawn afresh rather than scaled.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.h"

namespace {

enum Colour : int { Black, Blue, Red, Magenta, Green, Cyan, Yellow, White, Clear = -1 };

struct Box {
  double X0, Y0, X1, Y1;
  bool Holds(double x, double y) const { return x >= X0 && x < X1 && y >= Y0 && y < Y1; }
  Box Inset(double d) const { return {X0 + d, Y0 + d, X1 - d, Y1 - d}; }
};

// The colour under (x, y), 0..1 both ways, y down; line is one outline's width.
int ColourAt(double x, double y, double line) {
  const Box bezel{0.04, 0.06, 0.96, 0.76};
  const Box screen{0.13, 0.15, 0.87, 0.64};
  const Box neck{0.38, 0.76, 0.62, 0.84};
  const Box foot{0.18, 0.84, 0.82, 0.94};
  for (const Box& part : {foot, neck}) {
    if (part.Holds(x, y)) return part.Inset(line).Holds(x, y) ? White : Black;
  }
  if (!bezel.Holds(x, y)) return Clear;
  if (!bezel.Inset(line).Holds(x, y)) return Black;
  // The power lamp, bottom right of the bezel.
  if (std::hypot(x - 0.82, y - 0.70) < std::max(0.025, line)) return Red;
  if (!screen.Holds(x, y)) return White;
  if (!screen.Inset(line).Holds(x, y)) return Black;
  // The picture: sun, a magenta mountain, green hills, cyan water, over a blue sky.
  if (y > 0.55) return (int(std::floor((x + y) / std::max(line, 0.04))) % 3 == 0) ? Blue : Cyan;
  const double hill = 0.47 + 0.05 * std::sin(x * 11.0);
  if (y > hill) return Green;
  if (y > 0.24 + 1.3 * std::fabs(x - 0.40)) return Magenta;
  if (std::hypot(x - 0.70, y - 0.29) < 0.075) return Yellow;
  return Blue;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE OUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s is not 8 to 1024\n", argv[1]);
    return 2;
  }
  // Outlines one pixel wide at small sizes, growing slowly with the icon.
  const double line = std::max(1.0, std::round(size / 40.0)) / size;
  std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      const int colour = ColourAt((px + 0.5) / size, (py + 0.5) / size, line);
      if (colour == Clear) continue;
      uint8_t* out = &rgba[(size_t(py) * size_t(size) + size_t(px)) * 4];
      for (int c = 0; c < 3; ++c) out[c] = DisplayRgb[colour][c];
      out[3] = 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(size);
  image.height = png_uint_32(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
