// Captures of what the machine shows: the exact display and a 4:3 picture of it as PNG,
// the text of the 25 rows, and the capture folder with its never-overwriting names.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/display.h"  // DisplayRgb

// The 4:3 picture's size unless asked otherwise.
inline constexpr int ViewWidth = 1280;
inline constexpr int ViewHeight = 960;

// What every 4:3 capture that names no size of its own is made at (--view-width).
struct CaptureSettings {
  int ViewWidth = ::ViewWidth, ViewHeight = ::ViewHeight;
};
extern CaptureSettings Captures;

// ---- Encoding (to bytes, so one file write serves every kind of capture).

// The display as it is now: 640 x 225 (normal) or 640 x 450 (interlaced), no cursor, an
// indexed PNG of the eight colours with the pixel's shape in a pHYs chunk.
std::vector<uint8_t> EncodeDisplayPng();
// The same of ComposeDisplay's indices of a display of lines (225 or 450) lines; smallest:
// compressed harder, for sending over a link, rather than quickly.
std::vector<uint8_t> EncodeIndexedPng(const uint8_t* indices, int lines, bool smallest = false);
// The 4:3 picture of the display now: width x height RGB (see ScaleDisplay43).
// A size of 0 is Captures' (here and below).
std::vector<uint8_t> EncodeViewPng(int width = 0, int height = 0);

// What a person saw on the 4:3 monitor, sharp: the display's ColorIndex rows (640 x
// lines) go nearest-neighbour to the smallest whole multiple at or above width x height,
// then one linear step down to it (no step on an axis that is already exact). rgb gets
// width x height x 3 bytes.
void ScaleDisplay43(const uint8_t* indices, int lines, int width, int height, uint8_t* rgb);
// The same picture as indices (width x height bytes) into a palette of at most 256 RGB
// triples, for a width that is a whole multiple of the display's: false when the width is
// not, or when the picture has more colours.
bool ScaleDisplay43Indexed(const uint8_t* indices, int lines, int width, int height,
                           std::vector<uint8_t>& pixels, std::vector<uint8_t>& palette);

// ---- Writing, through WriteFileSafely (host/safe_write.h): "-" is the standard output,
// a device or FIFO is written in place, a file is replaced whole.

bool WriteDisplayPng(const std::string& path, std::string* error = nullptr);
bool WriteViewPng(const std::string& path, std::string* error = nullptr, int width = 0,
                  int height = 0);

// Any RGB picture (3 bytes per pixel) as PNG, e.g. a front-end's scaled frame.
bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
// The same PNG in memory.
bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::string& png);

// The 25 text rows of the even field from the hidden character lines: 80 cells each,
// UTF-8, one line per row ending in '\n', trailing spaces kept.
std::string CaptureText();
bool WriteTextCapture(const std::string& path, std::string* error = nullptr);

// ---- The capture folder: screenshots a user asks for (Alt+S) go there.

// $XDG_PICTURES_DIR, else the one in the desktop's user-dirs.dirs, else ~/Pictures; then
// pictora/ below it. Empty when no home is known.
std::string DefaultCaptureFolder();

// "pictora-YYYYMMDD-HHMMSS" of a local time, then "-N" for N > 1.
std::string ScreenshotBase(const std::tm& local, int number);

struct SavedScreenshots {
  std::string DisplayPath;  // folder/pictora-YYYYMMDD-HHMMSS[-N].png, the exact display
  std::string ViewPath;     // the same name with -4x3 before .png, the 4:3 picture
};

// Writes both kinds of the display now into folder (made when missing) under the first
// free name of the time now; never replaces a file, not even one made meanwhile.
bool SaveScreenshots(const std::string& folder, SavedScreenshots& saved,
                     std::string* error = nullptr, int width = 0, int height = 0);

// A path as a person reads it: the home folder as "~".
std::string ShortPath(const std::string& path);

// Appends the UTF-8 of a code point.
void AppendUtf8(std::string& out, char32_t c);
