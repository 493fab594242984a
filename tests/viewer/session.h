// Whole viewer sessions for tests: a temporary folder as drive C with the program started
// in it, a key script, and the screen as it was at the script's capture points.
//
//   Session s;
//   s.AddFile("b.gif"); s.AddFolder("pics");
//   int code = s.Run(s.Text("list") + "<Right>" + s.Shot("moved") + "<F0>");
//   s.Rows("list")[5]                     row 6 of the text capture "list"
//   s.Screen("moved").Cell(2, 6)         colours of the cell at column 2, row 6 (1-based)
//
// A script that runs out ends the session with a user break (exit code 35), so scripts
// that mean to end normally finish with <F0>.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "host/capture.h"
#include "host/headless.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "viewer/viewer.h"

struct CellColors {
  uint8_t Foreground, Background;
  bool operator==(const CellColors&) const = default;
};

// A <shot:> capture as ColorIndex values.
struct ScreenShot {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;  // Width x Height, row by row; empty when unreadable

  uint8_t Pixel(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
  // The 8 x 9 cell of a text position (1-based, as MoveCursor takes them): its most
  // frequent colour is the background, any other the foreground (the background again
  // for a blank cell).
  CellColors Cell(int column, int row) const {
    int count[8] = {};
    for (int y = (row - 1) * 9; y < row * 9; ++y)
      for (int x = (column - 1) * 8; x < column * 8; ++x) ++count[Pixel(x, y)];
    uint8_t bg = 0, fg = 0;
    for (uint8_t c = 0; c < 8; ++c)
      if (count[c] > count[bg]) bg = c;
    fg = bg;
    for (uint8_t c = 0; c < 8; ++c)
      if (c != bg && count[c] > 0 && (fg == bg || count[c] > count[fg])) fg = c;
    return {fg, bg};
  }
};

// length cells of a captured screen from a text position (1-based); "" past the capture.
inline std::string TextAt(const std::vector<std::string>& rows, int column, int row,
                          size_t length) {
  if (row < 1 || size_t(row) > rows.size() || size_t(column - 1) > rows[row - 1].size()) return "";
  return rows[row - 1].substr(size_t(column - 1), length);
}

class Session {
 public:
  Session() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pictora-XXXXXX").string();
    if (mkdtemp(pattern.data())) root_ = pattern;
    std::error_code ec;
    std::filesystem::create_directories(root_ / "drive", ec);
    std::filesystem::create_directories(root_ / "captures", ec);
  }
  ~Session() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The host folder of drive C (or a path below it).
  std::filesystem::path Folder(const std::string& relative = "") const {
    return relative.empty() ? root_ / "drive" : root_ / "drive" / relative;
  }
  void AddFile(const std::string& relative, const std::string& bytes = "") const {
    std::error_code ec;
    std::filesystem::create_directories(Folder(relative).parent_path(), ec);
    std::ofstream(Folder(relative), std::ios::binary) << bytes;
  }
  void AddFolder(const std::string& relative) const {
    std::error_code ec;
    std::filesystem::create_directories(Folder(relative), ec);
  }

  // Capture tokens to put in a script, and what they captured.
  std::string Text(const std::string& name) const {
    return "<text:" + Capture(name, ".txt").string() + ">";
  }
  std::string Shot(const std::string& name) const {
    return "<shot:" + Capture(name, ".png").string() + ">";
  }
  // The 25 rows of a text capture, 80 cells each; empty if it was never taken.
  std::vector<std::string> Rows(const std::string& name) const {
    std::vector<std::string> rows;
    std::ifstream in(Capture(name, ".txt"));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  // The 25 rows on the screen now, e.g. after the session has ended.
  static std::vector<std::string> ScreenRows() {
    std::vector<std::string> rows;
    std::string text = CaptureText();
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      rows.push_back(text.substr(start, end - start));
    return rows;
  }
  ScreenShot Screen(const std::string& name) const {
    ScreenShot shot;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, Capture(name, ".png").c_str())) return shot;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return shot;
    shot.Width = int(image.width);
    shot.Height = int(image.height);
    shot.Pixels.resize(size_t(shot.Width) * size_t(shot.Height));
    for (size_t i = 0; i < shot.Pixels.size(); ++i) {
      for (uint8_t c = 0; c < 8; ++c) {
        if (rgb[i * 3] == DisplayRgb[c][0] && rgb[i * 3 + 1] == DisplayRgb[c][1] &&
            rgb[i * 3 + 2] == DisplayRgb[c][2])
          shot.Pixels[i] = c;
      }
    }
    return shot;
  }

  // Runs the program (entry, the viewer unless told) with script on a machine whose drive
  // C is Folder(), started in Folder(start); fields given in base are kept. The program's
  // state starts fresh, as at load. The exit code, -1 if nothing ran.
  int Run(const std::string& script, const std::string& start = "", MachineSetup base = {},
          void (*entry)() = nullptr) const {
    if (base.Drives.empty()) base.Drives = {{'C', Folder().string()}};
    if (base.WorkingDirectory.empty()) base.WorkingDirectory = Folder(start).string();
    ProgramReset();
    return RunSession(base, script, entry);
  }

 private:
  std::filesystem::path Capture(const std::string& name, const char* suffix) const {
    return root_ / "captures" / (name + suffix);
  }

  std::filesystem::path root_;
};
