/*
 * Tests the pictures and text files made from the emulated display. Each test sets pixels,
 * character codes or ports, writes a capture into a temporary folder and reads it back, with
 * libpng for the pictures. The exact picture has one pixel for each display pixel, while the view
 * is scaled to a requested size and is checked against a separate calculation and against the
 * scaler itself. Other tests cover the choice of folder, file names that must not collide, and the
 * mapping of character codes to UTF-8.
 */
#include "host/capture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/files.h"
#include "support/machine_fixture.h"

namespace {

// ColourType, BitDepth and Palette describe the file as stored, while Rgb holds the decoded
// pixels, three bytes each, row by row from the top.
struct PngPicture {
  int Width = 0, Height = 0;
  int ColourType = -1, BitDepth = 0;
  std::vector<png_color> Palette;
  bool HasPhys = false;
  png_uint_32 PhysX = 0, PhysY = 0;
  int PhysUnit = -1;
  std::vector<uint8_t> Rgb;
  // There is no range check, so callers make sure of the picture's size before they ask for a
  // pixel near its edge.
  const uint8_t* At(int x, int y) const {
    return &Rgb[(size_t(y) * size_t(Width) + size_t(x)) * 3];
  }
};

// An independent reading of the file: libpng's own decoder, palettes expanded to RGB.
bool ReadPng(const std::string& path, PngPicture& picture) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no handlers of its own given, libpng reports an error by jumping back here. The decoder
  // and the file are then released and the caller gets false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Type and depth are read before any conversion is requested, because png_read_update_info
  // changes them to those of the converted rows.
  picture.ColourType = png_get_color_type(png, info);
  picture.BitDepth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  // The entries are copied because the palette pointer refers to memory that libpng frees together
  // with its structures.
  if (png_get_PLTE(png, info, &palette, &entries) & PNG_INFO_PLTE)
    picture.Palette.assign(palette, palette + entries);
  if (picture.ColourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  png_read_update_info(png, info);
  // The buffer below has room for exactly three bytes a pixel. A file that does not decode to
  // 8-bit RGB takes the error path instead of being read with the wrong row size.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
    png_longjmp(png, 1);
  picture.Width = int(png_get_image_width(png, info));
  picture.Height = int(png_get_image_height(png, info));
  int unit = 0;
  // Without this chunk the unit stays 0, which equals PNG_RESOLUTION_UNKNOWN, so tests look at
  // HasPhys before they rely on the unit.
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
    // The process id keeps test programs that run side by side apart. Tests within one process
    // share the name, so TearDown must empty the folder for those that count its files.
    dir_ =
        std::filesystem::temp_directory_path() / ("pictora_capture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Indexed by colour number, each entry in the order red, green, blue. Bit 0 of the number is blue,
// bit 1 red and bit 2 green, so 6 is red with green, {255, 255, 0}.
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
  // Only the picture is left behind: no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);

  PngPicture p;
  ASSERT_TRUE(ReadPng(path, p));
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 225);
  // Indexed: the eight colours and nothing else.
  EXPECT_EQ(p.ColourType, PNG_COLOR_TYPE_PALETTE);
  // Asserted, not just expected, because the loop below indexes eight entries.
  ASSERT_EQ(p.Palette.size(), 8u);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(p.Palette[c].red, ExpectedRgb[c][0]) << c;
    EXPECT_EQ(p.Palette[c].green, ExpectedRgb[c][1]) << c;
    EXPECT_EQ(p.Palette[c].blue, ExpectedRgb[c][2]) << c;
  }
  for (uint8_t c = 0; c < 8; ++c) ExpectColour(p, c, 0, c);
  ExpectColour(p, 8, 0, 0);
  ExpectColour(p, 639, 224, 6);
  ExpectColour(p, 9, 8, 3);
  ExpectColour(p, 9, 9, 5);
  ExpectColour(p, 0, 1, 0);
  // 640 x 225 shown at 4:3: a pixel is 32/15 as tall as it is wide.
  ASSERT_TRUE(p.HasPhys);
  EXPECT_EQ(p.PhysUnit, PNG_RESOLUTION_UNKNOWN);
  // The chunk counts pixels per unit, so taller pixels mean a smaller PhysY. 640 / 4 = 160 across
  // against 225 / 3 = 75 down gives 32 to 15, and multiplying crosswise keeps the check in whole
  // numbers.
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
  // With 450 lines the ratio is 160 to 150, or 16 to 15, so the pixels are only slightly taller
  // than wide.
  EXPECT_EQ(p.PhysX * 15, p.PhysY * 16);
}

TEST_F(CaptureTest, ShotHonoursHiddenPlanes) {
  SetPixelColor(EvenField, 0, 0, 7);
  // White is 7, and without blue, bit 0, it must come out as 6.
  PortOut(VideoControlPort, 0x78 | 0x04);  // blue plane not shown
  const std::string path = File("hidden.png");
  ASSERT_TRUE(WriteDisplayPng(path));
  PngPicture p;
  ASSERT_TRUE(ReadPng(path, p));
  ExpectColour(p, 0, 0, 6);
}

TEST_F(CaptureTest, ShotIntoMissingFolderFailsWithThePath) {
  std::string error;
  // The writers do not create folders. The message has to contain the whole path, so that a user
  // can see which file failed.
  const std::string path = File("no/such/dir/x.png");
  EXPECT_FALSE(WriteDisplayPng(path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(WriteTextCapture(path, &error));
}

// Every pixel of both fields in a colour of its own pseudo-random choice.
void FillBothFields(uint32_t seed) {
  for (int field = 0; field < 2; ++field)
    for (int plane = 0; plane < 3; ++plane)
      for (uint32_t i = 0; i < 25 * 2048; ++i) {
        seed = seed * 1103515245u + 12345u;
        Video.Planes[field][plane][i] = uint8_t(seed >> 16);
      }
}

// The 4:3 picture worked out from the exact one by a route of its own: the exact picture
// blown up by whole factors (the least reaching the target on each axis) into a picture
// of its own, then sampled linearly at the target's pixel centres, in floating point.
std::vector<double> IndependentView(const PngPicture& exact, int width, int height) {
  // Division rounded up: for 1280 x 960 from 640 x 225 the factors are 2 and (960 + 224) / 225 =
  // 5, which gives a 1280 x 1125 picture to sample from.
  const int kx = (width + exact.Width - 1) / exact.Width;
  const int ky = (height + exact.Height - 1) / exact.Height;
  const int upW = exact.Width * std::max(kx, 1), upH = exact.Height * std::max(ky, 1);
  std::vector<uint8_t> up(size_t(upW) * size_t(upH) * 3);
  for (int y = 0; y < upH; ++y)
    for (int x = 0; x < upW; ++x)
      std::copy_n(exact.At(x / std::max(kx, 1), y / std::max(ky, 1)), 3,
                  &up[(size_t(y) * upW + x) * 3]);
  const auto sample = [](int d, int up, int target, int* a, int* b, double* f) {
    double s = (d + 0.5) * up / target - 0.5;
    s = std::clamp(s, 0.0, double(up - 1));
    *a = int(std::floor(s));
    *b = std::min(*a + 1, up - 1);
    *f = s - *a;
  };
  std::vector<double> out(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    int y0, y1;
    double fy;
    sample(y, upH, height, &y0, &y1, &fy);
    for (int x = 0; x < width; ++x) {
      int x0, x1;
      double fx;
      sample(x, upW, width, &x0, &x1, &fx);
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int px, int py) { return double(up[(size_t(py) * upW + px) * 3 + c]); };
        // Blends the two neighbours across on both lines first, then the two results down.
        out[(size_t(y) * width + x) * 3 + c] =
            (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
            (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
      }
    }
  }
  return out;
}

TEST_F(CaptureTest, ViewIsTheExactDisplayScaledSharplyTo43) {
  const struct {
    bool Interlaced;
    int Width, Height;
  } cases[] = {
      {false, 1280, 960},  // 2 x 5 whole, then 1125 lines down to 960
      {true, 1280, 960},   // 2 x 3 whole, then 1350 lines down to 960
      {false, 800, 600},   // smoothing across as well
      {true, 640, 480},    // exact across, 450 lines up to 900, down to 480
      {false, 640, 225},   // nothing to smooth: the exact display itself
  };
  // One fill serves all cases, since only the interlace setting changes between them.
  FillBothFields(7);
  for (const auto& c : cases) {
    PortOut(CrtcIndexPort, 8);
    PortOut(CrtcDataPort, c.Interlaced ? 1 : 0);
    const std::string exactPath = File("exact.png"), viewPath = File("view.png");
    std::string error;
    ASSERT_TRUE(WriteDisplayPng(exactPath, &error)) << error;
    ASSERT_TRUE(WriteViewPng(viewPath, &error, c.Width, c.Height)) << error;
    PngPicture exact, view;
    ASSERT_TRUE(ReadPng(exactPath, exact));
    ASSERT_TRUE(ReadPng(viewPath, view));
    ASSERT_EQ(exact.Height, c.Interlaced ? 450 : 225);
    ASSERT_EQ(view.Width, c.Width);
    ASSERT_EQ(view.Height, c.Height);
    const std::vector<double> expected = IndependentView(exact, c.Width, c.Height);
    size_t off = 0, first = SIZE_MAX;
    for (size_t i = 0; i < expected.size(); ++i) {
      // The calculated values are not rounded, so a whole-number result may differ by up to one
      // level.
      if (std::abs(double(view.Rgb[i]) - expected[i]) > 1.0) {
        ++off;
        if (first == SIZE_MAX) first = i;
      }
    }
    // Three bytes make a pixel, so first / 3 is the pixel's index; its remainder by the width is
    // the column and its quotient the line.
    EXPECT_EQ(off, 0u) << c.Width << "x" << c.Height << (c.Interlaced ? " interlaced" : "")
                       << ": first at pixel " << first / 3 % size_t(c.Width) << ","
                       << first / 3 / size_t(c.Width);
  }
}

// The 4:3 picture as written (indexed when it has few colours, RGB otherwise) is exactly
// the scaler's, at every size and on both displays.
TEST_F(CaptureTest, ViewPngHoldsExactlyTheScalersPixelsIndexedOrNot) {
  const struct {
    int Width, Height;
    bool Interlaced;
    int Colours;  // of the display, in noise
    bool Indexed;
  } cases[] = {
      {1280, 960, false, 2, true},  // blends of two colours: 8 bits a pixel
      {1280, 960, true, 2, true},   {1920, 1440, false, 2, true}, {640, 480, true, 2, true},
      {1280, 900, false, 8, true},   // four lines a line, no blends: 4 bits a pixel
      {1280, 960, false, 8, false},  // blends of eight colours: too many for a palette
      {1000, 750, false, 2, false},  // columns that are not copies
  };
  for (const auto& c : cases) {
    // The generator starts afresh for each case, so a case's picture does not depend on those
    // before it.
    uint32_t seed = 99;
    for (int field = 0; field < 2; ++field)
      for (int y = 0; y < 225; ++y)
        for (int x = 0; x < 640; ++x) {
          seed = seed * 1103515245u + 12345u;
          SetPixelColor(field == 0 ? EvenField : OddField, x, y, uint8_t((seed >> 16) % c.Colours));
        }
    PortOut(CrtcIndexPort, 8);
    PortOut(CrtcDataPort, c.Interlaced ? 1 : 0);
    // The frame has to be queried after the port writes, because its line count sizes the index
    // buffer and is handed to both scalers.
    const DisplayFrame frame = QueryDisplay();
    std::vector<uint8_t> indices(size_t(DisplayWidth) * size_t(frame.Lines));
    ComposeDisplay(frame, indices.data());
    std::vector<uint8_t> rgb(size_t(c.Width) * size_t(c.Height) * 3);
    ScaleDisplay43(indices.data(), frame.Lines, c.Width, c.Height, rgb.data());
    std::vector<uint8_t> pixels, palette;
    // The return value tells whether few enough colours came out for a palette. The file must have
    // made the same choice, which its colour type shows below.
    EXPECT_EQ(
        ScaleDisplay43Indexed(indices.data(), frame.Lines, c.Width, c.Height, pixels, palette),
        c.Indexed)
        << c.Width << " " << c.Colours;
    const std::string path = File("view.png");
    ASSERT_TRUE(WriteViewPng(path, nullptr, c.Width, c.Height));
    PngPicture view;
    ASSERT_TRUE(ReadPng(path, view));
    EXPECT_EQ(view.ColourType, c.Indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB);
    // The palette has been expanded by ReadPng, so indexed and RGB files are compared in the same
    // form.
    EXPECT_TRUE(view.Rgb == rgb) << c.Width << "x" << c.Height << " " << c.Colours << " colours";
  }
}

// Sets (or with null, unsets) an environment variable for one test, back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because setenv may overwrite or move what getenv
    // points to. had_ keeps a variable that was unset apart from one that was empty.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  bool had_;
  std::string old_;
};

TEST_F(CaptureTest, CaptureFolderIsTheDesktopsPicturesFolder) {
  const std::string home = File("home"), config = File("config");
  std::filesystem::create_directories(config);
  // The stream is a temporary, so the file is complete and closed at the end of this statement,
  // before the lookup reads it.
  std::ofstream(config + "/user-dirs.dirs") << "# written by the desktop\n"
                                            << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                            << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  const struct {
    const char* Pictures;  // XDG_PICTURES_DIR, null: unset
    bool UserDirs;         // XDG_CONFIG_HOME holds the user-dirs.dirs above
    std::string Folder;
  } cases[] = {
      {"/srv/pics", true, "/srv/pics/pictora"},
      {nullptr, true, home + "/Bilder/pictora"},
      {"relative/pics", true, home + "/Bilder/pictora"},  // not a folder anyone can find
      {nullptr, false, home + "/Pictures/pictora"},
  };
  const ScopedEnv homeVar("HOME", home.c_str());
  for (const auto& c : cases) {
    const ScopedEnv pictures("XDG_PICTURES_DIR", c.Pictures);
    // The home folder is never created, so pointing the configuration there stands for a user
    // without a user-dirs.dirs file.
    const ScopedEnv configVar("XDG_CONFIG_HOME", c.UserDirs ? config.c_str() : home.c_str());
    EXPECT_EQ(DefaultCaptureFolder(), c.Folder) << (c.Pictures ? c.Pictures : "unset");
  }
  EXPECT_FALSE(std::filesystem::exists(home)) << "looking for the folder made it";
  EXPECT_EQ(ShortPath(home + "/Pictures/pictora/a.png"), "~/Pictures/pictora/a.png");
  // The text starts with the home path but names a sibling folder, so a plain prefix comparison
  // would shorten it wrongly.
  EXPECT_EQ(ShortPath(home + "2/a.png"), home + "2/a.png");
}

TEST_F(CaptureTest, ScreenshotNamesCarryTheTimeAndACounter) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 11 is December. The other fields have single
  // digits to show the padding with zeros.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // A counter of 1 adds no suffix; numbering becomes visible from 2.
  EXPECT_EQ(ScreenshotBase(t, 1), "pictora-20261204-090507");
  EXPECT_EQ(ScreenshotBase(t, 2), "pictora-20261204-090507-2");
  EXPECT_EQ(ScreenshotBase(t, 12), "pictora-20261204-090507-12");
}

TEST_F(CaptureTest, ScreenshotsGoToNewNamesAndNeverReplaceAFile) {
  SetPixelColor(EvenField, 3, 3, 5);
  const std::string folder = File("shots/deeper");  // made when first needed
  // Files already there under the names of this second and the next stay as they are.
  std::vector<std::string> taken;
  const std::time_t now = std::time(nullptr);
  // The clock may move on before the first save, so the names of two successive seconds are
  // occupied. A later save can also fall in the same second as the one before and needs a new
  // counter.
  for (std::time_t t = now; t <= now + 1; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    taken.push_back(folder + "/" + ScreenshotBase(local, 1) + ".png");
  }
  std::filesystem::create_directories(folder);
  for (const std::string& path : taken) std::ofstream(path) << "taken";

  // The display does not change during the test, so each saved pair must match these bytes
  // exactly.
  const std::vector<uint8_t> display = EncodeDisplayPng();
  const std::vector<uint8_t> view = EncodeViewPng();
  std::set<std::string> written;
  for (int i = 0; i < 3; ++i) {
    SavedScreenshots saved;
    std::string error;
    ASSERT_TRUE(SaveScreenshots(folder, saved, &error)) << error;
    const std::string name = std::filesystem::path(saved.DisplayPath).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(pictora-\d{8}-\d{6}(-\d+)?\.png)"))) << name;
    EXPECT_EQ(std::filesystem::path(saved.DisplayPath).parent_path(), folder);
    // The view's name is the display's without its four characters ".png", plus a suffix, so the
    // pair stays together and shares one counter.
    EXPECT_EQ(saved.ViewPath,
              saved.DisplayPath.substr(0, saved.DisplayPath.size() - 4) + "-4x3.png");
    // The insertion fails when a path was already returned, which reveals a reused name.
    EXPECT_TRUE(written.insert(saved.DisplayPath).second) << saved.DisplayPath;
    EXPECT_TRUE(written.insert(saved.ViewPath).second) << saved.ViewPath;
    const std::string d = ReadWholeFile(saved.DisplayPath), v = ReadWholeFile(saved.ViewPath);
    // A plain comparison inside EXPECT_TRUE keeps the binary contents of the files out of the
    // failure message.
    EXPECT_TRUE(d == std::string(display.begin(), display.end())) << saved.DisplayPath;
    EXPECT_TRUE(v == std::string(view.begin(), view.end())) << saved.ViewPath;
  }
  for (const std::string& path : taken) EXPECT_EQ(ReadWholeFile(path), "taken") << path;
  // The pictures and the files that were there, no temporary left over.
  EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(folder),
                                 std::filesystem::directory_iterator())),
            written.size() + taken.size());
}

TEST_F(CaptureTest, ScreenshotIntoAFolderThatCannotBeMadeFails) {
  // A regular file stands where a parent folder would be needed, so the folder cannot be created
  // whatever the user's permissions.
  std::ofstream(File("file")) << "x";
  SavedScreenshots saved;
  std::string error;
  EXPECT_FALSE(SaveScreenshots(File("file/sub"), saved, &error));
  EXPECT_NE(error.find(File("file/sub")), std::string::npos) << error;
}

// Character codes lie in the green plane behind the nine drawn lines of their text row: 9 * 128 =
// 1152 bytes into the row's 2048, one byte a column.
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

  // The pairs agree with code page 437, in which control codes such as 24 to 27 have pictures too.
  // Code 0 is the exception here and reads as a space.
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
  // The padding counts cells, not bytes, because several of the expected characters take two or
  // three bytes in UTF-8. Sixteen cells are used, so 64 spaces follow.
  expectedRow += std::string(80 - column, ' ');
  // Every code 32..126 stands for itself.
  std::string ascii;
  for (int c = 32; c <= 126; ++c) {
    if (c - 32 < 80) PutCode(EvenField, 24, c - 32, uint8_t(c));
    if (c - 32 < 80) ascii += char(c);
  }
  PutCode(OddField, 0, 0, 'X');  // the odd field is not read
  // The last column of the first row checks that a row is read to its full width.
  PutCode(EvenField, 0, 79, 'E');
  // Nor does the field page matter: the capture reads the even field directly.
  PortOut(FieldPagePort, 0x7D);

  const std::string text = CaptureText();
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  // Asserted because the checks below index rows up to 24.
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], std::string(79, ' ') + "E");
  EXPECT_EQ(rows[3], expectedRow);
  EXPECT_EQ(rows[24], ascii);
  // getline gives the same rows with or without a final line end, so that is checked separately.
  EXPECT_EQ(text.back(), '\n');

  const std::string path = File("screen.txt");
  ASSERT_TRUE(WriteTextCapture(path));
  EXPECT_EQ(ReadWholeFile(path), text);
}

}  // namespace
