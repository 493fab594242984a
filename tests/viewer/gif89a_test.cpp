// GIF89a files as today's tools write them (ImageMagick, giflib, Pillow): with comments,
// transparency and animation. Refused as the program always did, unless the machine is
// set up to take them; then the first image is shown, pixel for pixel as giflib decodes it.
// The files are made in a scratch folder when the tests run; a tool that is missing skips
// its files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "viewer/gif_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs a command, its output dropped unless it is sent somewhere already.
bool Runs(const std::string& command, const char* drop = " >/dev/null 2>&1") {
  return std::system((command + drop).c_str()) == 0;
}

// A Python with Pillow: Debian's own, whatever else comes first on the PATH.
std::string PillowPython() {
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (Runs(std::string(python) + " -c 'import PIL'")) return python;
  return "";
}

// giflib's text form of a two-frame animation: a comment, a loop, a transparent colour in
// the first frame's graphics control, the second frame smaller and elsewhere.
constexpr const char* GiflibAnimation = R"(screen width 24
screen height 12
screen colors 4
screen background 0
pixel aspect byte 0

screen map
	rgb 255 255 255 is 0
	rgb 255 000 000 is 1
	rgb 000 000 255 is 2
	rgb 000 255 000 is 3
end

netscape loop 0

comment
made by giflib for a test
end

graphics control
	disposal mode 1
	user input flag off
	delay 10
	transparent index 0
end

image # 1
image left 0
image top 0
image bits 24 by 12
000000001111111122222222
000000001111111122222222
000000001111111122222222
333333330000000011111111
333333330000000011111111
333333330000000011111111
222222223333333300000000
222222223333333300000000
222222223333333300000000
012301230123012301230123
123012301230123012301230
230123012301230123012301

graphics control
	disposal mode 1
	delay 10
	transparent index -1
end

image # 2
image left 4
image top 2
image bits 6 by 3
333333
333333
333333
)";

// Pillow: a picture with a transparent colour and a comment, and a three-frame animation.
constexpr const char* PillowScript = R"(import sys
from PIL import Image, ImageDraw
out = sys.argv[1]
im = Image.new("P", (80, 50), 0)
im.putpalette([255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 0] + [0] * 744)
d = ImageDraw.Draw(im)
d.ellipse((10, 5, 70, 45), fill=1)
d.rectangle((30, 15, 50, 35), fill=2)
im.save(out + "/pil_transp.gif", transparency=0, comment=b"made by Pillow for a test")
frames = [Image.new("RGB", (330, 60), c) for c in ((0, 200, 0), (200, 0, 0), (0, 0, 200))]
for i, f in enumerate(frames):
    ImageDraw.Draw(f).line((0, 0, 329, 59), fill=(255, 255, 0), width=3 + i)
frames[0].save(out + "/pil_anim.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)
)";

struct Made {
  const char* Name;
  const char* Maker;  // "convert", "gifbuild" or "pillow": skipped when it is missing
};

// Each made file, with what made it.
const Made Files[] = {
    {"im_comment.gif", "convert"}, {"im_transp.gif", "convert"}, {"im_anim.gif", "convert"},
    {"im_tall.gif", "convert"},    {"gl_anim.gif", "gifbuild"},  {"pil_transp.gif", "pillow"},
    {"pil_anim.gif", "pillow"},
};

class Gif89aFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "pictora-gif89a-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const std::string d = "'" + dir_.string() + "/";
    if (Runs("command -v convert")) {
      Runs("convert -size 64x48 gradient:yellow-blue -colors 16 +dither -comment 'a comment' " + d +
           "im_comment.gif'");
      Runs("convert -size 48x40 xc:white -fill red -draw 'circle 24,20 24,6' -transparent white " +
           d + "im_transp.gif'");
      Runs("convert -size 40x30 xc:red xc:lime xc:blue -loop 0 -delay 20 " + d + "im_anim.gif'");
      // Taller than the display and stored interlaced: the interlace question is asked.
      Runs("convert -size 90x300 gradient:red-cyan -colors 8 +dither -interlace GIF " + d +
           "im_tall.gif'");
    }
    if (Runs("command -v gifbuild")) {
      std::ofstream(dir_ / "gl_anim.txt") << GiflibAnimation;
      Runs("gifbuild " + d + "gl_anim.txt' > " + d + "gl_anim.gif'", " 2>/dev/null");
    }
    const std::string python = PillowPython();
    if (!python.empty()) {
      std::ofstream(dir_ / "make.py") << PillowScript;
      Runs(python + " " + d + "make.py' '" + dir_.string() + "'");
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // The made file's bytes; empty (the test then skips) when its maker is missing.
  static std::string Bytes(const Made& made) { return ReadWholeFile(dir_ / made.Name); }

  static fs::path dir_;
};

fs::path Gif89aFiles::dir_;

MachineSetup TakingGif89a() {
  MachineSetup setup;
  setup.Gif89aAccepted = true;
  return setup;
}

TEST_F(Gif89aFiles, AreRefusedByDefaultAndShownWhenTheMachineTakesThem) {
  int made = 0;
  for (const Made& file : Files) {
    const std::string bytes = Bytes(file);
    if (bytes.empty()) {
      std::cerr << "note: " << file.Name << " not made (" << file.Maker << " missing)\n";
      continue;
    }
    ++made;
    ASSERT_EQ(bytes.substr(0, 6), "GIF89a") << file.Name;
    // Off: the program as it always was.
    const picture::ViewResult refused = picture::View(bytes, "");
    EXPECT_EQ(refused.ExitCode, 0) << file.Name;
    ASSERT_GE(refused.Rows.size(), 2u) << file.Name;
    EXPECT_EQ(refused.Rows[1].substr(0, 51), "Not a GIF file, or header read error. Press any key")
        << file.Name;
    // On: the first image, as giflib decodes it.
    EXPECT_TRUE(picture::ShowsReference(bytes, TakingGif89a())) << file.Name;
  }
  if (made == 0) GTEST_SKIP() << "none of convert, gifbuild and Pillow is installed";
}

TEST_F(Gif89aFiles, AnAnimationShowsItsFirstFrame) {
  // Each maker's animation starts with a frame of its own colour; the later frames'
  // colours are nowhere on the screen.
  const struct {
    Made File;
    int X, Y;        // a screen pixel inside the first frame
    uint8_t Colour;  // its ColorIndex there
  } cases[] = {
      {{"im_anim.gif", "convert"}, 10, 10, 2},  // red, the frames after it lime and blue
      {{"gl_anim.gif", "gifbuild"}, 16, 2, 2},  // red where the second frame puts green
      {{"gl_anim.gif", "gifbuild"}, 2, 0, 7},   // white: the transparent index is drawn
      {{"pil_anim.gif", "pillow"}, 300, 5, 4},  // green, then red and blue
  };
  for (const auto& c : cases) {
    const std::string bytes = Bytes(c.File);
    if (bytes.empty()) continue;
    const picture::ViewResult v = picture::View(bytes, "", TakingGif89a());
    ASSERT_EQ(v.Shot.Width, 640) << c.File.Name;
    EXPECT_EQ(v.Shot.Pixel(c.X, c.Y), c.Colour) << c.File.Name << " at " << c.X << "," << c.Y;
  }
}

}  // namespace
