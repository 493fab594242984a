// Picture screens in the terminal: the 4:3 fit, and what each kind of graphics sends.
#include "host/terminal/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/capture.h"

namespace {

TEST(FitPictureTest, TheLargest43AreaInTheTerminal) {
  struct Case {
    int Columns, Rows, CellWidth, CellHeight;
    PictureArea Area;
  };
  const Case cases[] = {
      {100, 30, 10, 20, {80, 30, 800, 600}},  // wide: the height decides
      {80, 24, 6, 13, {69, 24, 416, 312}},    // xterm's 6 x 13 font
      {40, 60, 8, 16, {40, 15, 320, 240}},    // tall: the width decides
      {200, 20, 0, 0, {53, 20, 533, 399}},    // cell size unknown: twice as tall as wide
      {1, 1, 10, 20, {1, 1, 10, 7}},          // never nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.Columns, c.Rows, c.CellWidth, c.CellHeight), c.Area)
        << c.Columns << "x" << c.Rows << " cells of " << c.CellWidth << "x" << c.CellHeight;
  }
}

// Never finer than the display: in a huge terminal symbols stop at two display pixels a
// cell, sixel at four screen pixels to each display pixel; kitty pictures, which the
// terminal scales, and terminals of a usual size fit as before.
TEST(FitPictureTest, NeverFinerThanTheDisplay) {
  struct Case {
    TermGraphics Graphics;
    int Columns, Rows, CellWidth, CellHeight;
    PictureArea Area;
  };
  const Case cases[] = {
      {TermGraphics::Symbols, 1000, 1000, 0, 0, {320, 120, 3200, 2400}},
      {TermGraphics::Symbols, 1000, 1000, 8, 8, {300, 225, 2400, 1800}},
      {TermGraphics::Symbols, 100, 30, 10, 20, {80, 30, 800, 600}},
      {TermGraphics::Sixel, 1000, 1000, 10, 20, {256, 96, 2560, 1920}},
      {TermGraphics::Sixel, 1000, 1000, 0, 0, {256, 96, 2560, 1920}},
      {TermGraphics::Sixel, 100, 32, 7, 14, {85, 32, 597, 447}},
      {TermGraphics::Kitty, 1000, 1000, 10, 20, {1000, 375, 10000, 7500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPictureFor(c.Graphics, c.Columns, c.Rows, c.CellWidth, c.CellHeight), c.Area)
        << GraphicsName(c.Graphics) << " in " << c.Columns << "x" << c.Rows << " cells of "
        << c.CellWidth << "x" << c.CellHeight;
  }
}

// A display of four colour bands, one per quarter of its width: red, blue, yellow, white.
struct Bands {
  DisplayFrame Frame{};
  std::vector<uint8_t> Indices;
  explicit Bands(int lines) {
    Frame.Lines = lines;
    Frame.Interlaced = lines == 2 * FieldLines;
    Frame.ShownPlanes = 7;
    Indices.resize(size_t(DisplayWidth) * lines);
    constexpr uint8_t colours[4] = {2, 1, 6, 7};
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < DisplayWidth; ++x)
        Indices[size_t(y) * DisplayWidth + x] = colours[x / 160];
  }
};

TEST(DrawSymbolsTest, CellsShowTheDisplaysColoursInBlockSymbols) {
  for (bool onlyBlocks : {false, true}) {
    const Bands bands(FieldLines);
    const PictureArea area{40, 15, 400, 300};
    TermGrid grid;
    grid.Reset(50, 20, BlankCell);
    DrawSymbols(bands.Frame, bands.Indices.data(), area, onlyBlocks, grid);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 50; ++x) {
        const TermCell& cell = grid.At(x, y);
        if (x >= 40 || y >= 15) {
          EXPECT_EQ(cell, BlankCell) << "outside the area: " << x << "," << y;
          continue;
        }
        // Each band is 10 cells wide: every colour a cell shows is its band's.
        constexpr int8_t colours[4] = {2, 1, 6, 7};
        const int8_t want = colours[x / 10];
        if (cell.Code != U'\u2588') {
          EXPECT_EQ(cell.Bg, want) << x << "," << y;
        }
        if (cell.Code != U' ') {
          EXPECT_EQ(cell.Fg, want) << x << "," << y;
        }
        const bool block = cell.Code == U' ' || (cell.Code >= 0x2580 && cell.Code <= 0x259F);
        EXPECT_TRUE(block) << "U+" << std::hex << uint32_t(cell.Code);
        if (onlyBlocks) {
          const std::u32string halves = U" \u2580\u2584\u2588\u258C\u2590";
          EXPECT_NE(halves.find(cell.Code), std::u32string::npos)
              << "U+" << std::hex << uint32_t(cell.Code);
        }
      }
    }
  }
}

TEST(SixelPictureTest, TheAreasPixelsInTheDisplaysColours) {
  for (int lines : {FieldLines, 2 * FieldLines}) {
    const Bands bands(lines);
    const PictureArea area{69, 24, 416, 312};
    const std::string sixel = SixelPicture(bands.Frame, bands.Indices.data(), area);
    ASSERT_EQ(sixel.substr(0, 2), "\x1bP");
    ASSERT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
    EXPECT_NE(sixel.find("\"1;1;416;312"), std::string::npos) << "raster attributes";
    // The registers drawn with (#n alone selects one; #n;2;r;g;b defines it) all hold pure
    // colours, and no more of them than a VT340 has.
    std::map<int, std::string> defined;
    std::set<int> used;
    for (size_t i = sixel.find('#'); i != std::string::npos; i = sixel.find('#', i + 1)) {
      size_t end = i + 1;
      while (end < sixel.size() && std::isdigit(uint8_t(sixel[end]))) ++end;
      const int n = std::stoi(sixel.substr(i + 1, end - i - 1));
      if (sixel[end] == ';') {
        size_t stop = sixel.find_first_not_of("0123456789;", end);
        defined[n] = sixel.substr(end + 3, stop - end - 3);
      } else {
        // Drawn with only if it sets a pixel: '?' is a sixel of none.
        const size_t stop = sixel.find_first_of("#$-\x1b", end);
        const std::string run = sixel.substr(end, stop - end);
        if (run.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~") !=
            std::string::npos)
          used.insert(n);
      }
    }
    EXPECT_LE(defined.size(), 16u);
    std::set<std::string> colours;
    for (int n : used) colours.insert(defined[n]);
    EXPECT_EQ(colours, (std::set<std::string>{"100;0;0", "0;0;100", "100;100;0", "100;100;100"}));
  }
}

TEST(KittyPictureTest, APngOfTheDisplayScaledIntoTheAreasCells) {
  for (int lines : {FieldLines, 2 * FieldLines}) {
    const Bands bands(lines);
    const PictureArea area{80, 30, 800, 600};
    const std::string kitty = KittyPicture(bands.Frame, bands.Indices.data(), area);
    ASSERT_EQ(kitty.substr(0, 3), "\x1b_G");
    EXPECT_EQ(kitty.find("a=T,f=100,t=d,i=1,p=1,C=1,c=80,r=30,"), 3u);
    // Chunks of at most 4096 characters, every one but the last saying more follow.
    std::string data;
    size_t at = 0;
    bool last = false;
    while (at < kitty.size()) {
      ASSERT_FALSE(last) << "a chunk after the last";
      const size_t semicolon = kitty.find(';', at);
      const size_t end = kitty.find("\x1b\\", semicolon);
      ASSERT_NE(end, std::string::npos);
      const std::string keys = kitty.substr(at, semicolon - at);
      last = keys.find("m=0") != std::string::npos;
      EXPECT_TRUE(last || keys.find("m=1") != std::string::npos) << keys;
      EXPECT_LE(end - semicolon - 1, 4096u);
      data += kitty.substr(semicolon + 1, end - semicolon - 1);
      at = end + 2;
    }
    EXPECT_TRUE(last);
    // The payload is the display as PNG, pixel for pixel.
    std::string png;
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t bits = 0;
    int count = 0;
    for (char c : data) {
      if (c == '=') break;
      bits = bits << 6 | uint32_t(digits.find(c));
      count += 6;
      if (count >= 8) {
        count -= 8;
        png += char((bits >> count) & 0xFF);
      }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, uint32_t(DisplayWidth));
    ASSERT_EQ(image.height, uint32_t(lines));
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    for (size_t i = 0; i < bands.Indices.size(); i += 97) {
      const uint8_t* want = DisplayRgb[bands.Indices[i]];
      ASSERT_EQ(rgb[3 * i], want[0]);
      ASSERT_EQ(rgb[3 * i + 1], want[1]);
      ASSERT_EQ(rgb[3 * i + 2], want[2]);
    }
  }
}

// Inside tmux a kitty sequence goes out whole in one passthrough string, its escapes
// doubled; elsewhere (screen never gets one) as it is.
TEST(ForMultiplexerTest, TmuxGetsThePassthroughWrapping) {
  const std::string kitty = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
  EXPECT_EQ(ForMultiplexer(kitty, Multiplexer::Tmux),
            "\x1bPtmux;\x1b\x1b_Ga=d,d=I,i=1,q=2\x1b\x1b\\\x1b\\");
  EXPECT_EQ(ForMultiplexer(kitty, Multiplexer::None), kitty);
  EXPECT_EQ(ForMultiplexer("", Multiplexer::Tmux), "");
}

}  // namespace
