#include "host/capture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

struct PngPicture {
  int Width = 0, Height = 0;
  bool HasPhys = false;
  png_uint_32 PhysX = 0, PhysY = 0;
  int PhysUnit = -1;
  std::vector<uint8_t> Rgb;
  const uint8_t* At(int x, int y) const {
    return &Rgb[(size_t(y) * size_t(Width) + size_t(x)) * 3];
  }
};

// An independent reading of the file: libpng's own decoder, RGB 8 bits expected.
bool ReadPng(const std::string& path, PngPicture& picture) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
    png_longjmp(png, 1);
  picture.Width = int(png_get_image_width(png, info));
  picture.Height = int(png_get_image_height(png, info));
  int unit = 0;
  picture.HasPhys = png_get_pHYs(png, info, &picture.PhysX, &picture.PhysY, &unit) & PNG_INFO_pHYs;
  picture.PhysUnit = unit;
  picture.Rgb.resize(size_t(picture.Width) * size_t(picture.Height) * 3);
  for (int y = 0; y < picture.Height; ++y)
    png_read_row(png, &picture.Rgb[size_t(y) * size_t(picture.Width) * 3], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MachineReset(MachineSetup{}));
    dir_ =
        std::filesystem::temp_directory_path() / ("pictora_capture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

const uint8_t ExpectedRgb[8][3] = {{0, 0, 0},   {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
                                   {0, 255, 0}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};

void ExpectColour(const PngPicture& p, int x, int y, uint8_t colour) {
  const uint8_t* rgb = p.At(x, y);
  EXPECT_EQ(rgb[0], ExpectedRgb[colour][0]) << "x " << x << " y " << y;
  EXPECT_EQ(rgb[1], ExpectedRgb[colour][1]) << "x " << x << " y " << y;
  EXPECT_EQ(rgb[2], ExpectedRgb[colour][2]) << "x " << x << " y " << y;
}

TEST_F(CaptureTest, NormalDisplayIs640By225InExactColoursWithTallPixels) {
  // All eight colours on line 0, and colours at the corners and across a text row's seam.
  for (uint8_t c = 0; c < 8; ++c) SetPixelColor(EvenField, c, 0, c);
  SetPixelColor(EvenField, 639, 224, 6);
  SetPixelColor(EvenField, 9, 8, 3);
  SetPixelColor(EvenField, 9, 9, 5);
  SetPixelColor(OddField, 0, 1, 7);  // the odd field is not shown on the normal display
  const std::string path = File("normal.png");
  std::string error;
  ASSERT_TRUE(WriteDisplayPng(path, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  PngPicture p;
  ASSERT_TRUE(ReadPng(path, p));
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 225);
  for (uint8_t c = 0; c < 8; ++c) ExpectColour(p, c, 0, c);
  ExpectColour(p, 8, 0, 0);
  ExpectColour(p, 639, 224, 6);
  ExpectColour(p, 9, 8, 3);
  ExpectColour(p, 9, 9, 5);
  ExpectColour(p, 0, 1, 0);
  // 640 x 225 shown at 4:3: a pixel is 32/15 as tall as it is wide.
  ASSERT_TRUE(p.HasPhys);
  EXPECT_EQ(p.PhysUnit, PNG_RESOLUTION_UNKNOWN);
  EXPECT_EQ(p.PhysX * 15, p.PhysY * 32);
}

TEST_F(CaptureTest, InterlacedDisplayInterleavesTheFields) {
  SetPixelColor(EvenField, 0, 0, 1);
  SetPixelColor(OddField, 0, 0, 2);
  SetPixelColor(EvenField, 5, 224, 4);
  SetPixelColor(OddField, 5, 224, 6);
  PortOut(CrtcIndexPort, 8);
  PortOut(CrtcDataPort, 1);
  const std::string path = File("interlaced.png");
  std::string error;
  ASSERT_TRUE(WriteDisplayPng(path, &error)) << error;

  PngPicture p;
  ASSERT_TRUE(ReadPng(path, p));
  EXPECT_EQ(p.Width, 640);
  ASSERT_EQ(p.Height, 450);
  ExpectColour(p, 0, 0, 1);  // even field line 0
  ExpectColour(p, 0, 1, 2);  // odd field line 0
  ExpectColour(p, 0, 2, 0);
  ExpectColour(p, 5, 448, 4);  // even field line 224
  ExpectColour(p, 5, 449, 6);  // odd field line 224
  ASSERT_TRUE(p.HasPhys);
  EXPECT_EQ(p.PhysX * 15, p.PhysY * 16);
}

TEST_F(CaptureTest, ShotHonoursHiddenPlanes) {
  SetPixelColor(EvenField, 0, 0, 7);
  PortOut(VideoControlPort, 0x78 | 0x04);  // blue plane not shown
  const std::string path = File("hidden.png");
  ASSERT_TRUE(WriteDisplayPng(path));
  PngPicture p;
  ASSERT_TRUE(ReadPng(path, p));
  ExpectColour(p, 0, 0, 6);
}

TEST_F(CaptureTest, ShotIntoMissingFolderFailsWithThePath) {
  std::string error;
  const std::string path = File("no/such/dir/x.png");
  EXPECT_FALSE(WriteDisplayPng(path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(WriteTextCapture(path, &error));
}

void PutCode(int field, int row, int column, uint8_t code) {
  Video.Planes[field][PlaneGreen][uint32_t(row) * 2048 + 1152 + uint32_t(column)] = code;
}

TEST_F(CaptureTest, TextCaptureMapsCodesToUtf8) {
  // Planes start at zero: 0 reads as a space, so a blank screen is 25 rows of 80 spaces.
  const std::string blank = CaptureText();
  EXPECT_EQ(blank, [] {
    std::string s;
    for (int r = 0; r < 25; ++r) s += std::string(80, ' ') + "\n";
    return s;
  }());

  const struct {
    uint8_t Code;
    const char* Utf8;
  } cells[] = {
      {'A', "A"},       {' ', " "},       {'~', "~"},       {'<', "<"},
      {0, " "},         {24, "\u2191"},   {25, "\u2193"},   {26, "\u2192"},
      {27, "\u2190"},   {1, "\u263A"},    {127, "\u2302"},  {0xB0, "\u2591"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xC4, "\u2500"}, {0xFE, "\u25A0"},
  };
  std::string expectedRow;
  int column = 0;
  for (const auto& cell : cells) {
    PutCode(EvenField, 3, column++, cell.Code);
    expectedRow += cell.Utf8;
  }
  expectedRow += std::string(80 - column, ' ');
  // Every code 32..126 stands for itself.
  std::string ascii;
  for (int c = 32; c <= 126; ++c) {
    if (c - 32 < 80) PutCode(EvenField, 24, c - 32, uint8_t(c));
    if (c - 32 < 80) ascii += char(c);
  }
  PutCode(OddField, 0, 0, 'X');  // the odd field is not read
  PutCode(EvenField, 0, 79, 'E');
  // Nor does the field page matter: the capture reads the even field directly.
  PortOut(FieldPagePort, 0x7D);

  const std::string text = CaptureText();
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], std::string(79, ' ') + "E");
  EXPECT_EQ(rows[3], expectedRow);
  EXPECT_EQ(rows[24], ascii);
  EXPECT_EQ(text.back(), '\n');

  const std::string path = File("screen.txt");
  ASSERT_TRUE(WriteTextCapture(path));
  std::ifstream file(path, std::ios::binary);
  std::stringstream read;
  read << file.rdbuf();
  EXPECT_EQ(read.str(), text);
}

}  // namespace
