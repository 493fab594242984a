#include "host/capture.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "host/safe_write.h"
#include "platform/display.h"
#include "platform/font/glyph_font.h"

namespace {

void AppendPng(png_structp png, png_bytep bytes, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + length);
}

void FlushPng(png_structp) {}

// The whole PNG in memory, so the file is written in one go by WriteFileSafely. libpng
// reports its failures by longjmp, so this frame holds nothing with a destructor.
bool EncodePng(std::vector<uint8_t>* out, const uint8_t* rgb, int width, int height, uint32_t physX,
               uint32_t physY) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendPng, FlushPng);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (physX && physY) png_set_pHYs(png, info, physX, physY, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * size_t(width) * 3));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// physX/physY: pixels per unit (the unit unknown), the pixel's shape and nothing more.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, uint32_t physX,
              uint32_t physY, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(&bytes, rgb, width, height, physX, physY)) {
    if (error) *error = "cannot write " + path + ": PNG encoding failed";
    return false;
  }
  return WriteFileSafely(path, bytes.data(), bytes.size(), error);
}

}  // namespace

bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error) {
  return WritePng(path, rgb, width, height, 0, 0, error);
}

bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::string& png) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(&bytes, rgb, width, height, 0, 0)) return false;
  png.assign(bytes.begin(), bytes.end());
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool WriteDisplayPng(const std::string& path, std::string* error) {
  const DisplayFrame frame = QueryDisplay();
  std::vector<uint8_t> indices(size_t(DisplayWidth) * size_t(frame.Lines));
  ComposeDisplay(frame, indices.data());
  std::vector<uint8_t> rgb(indices.size() * 3);
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* colour = DisplayRgb[indices[i] & 7];
    rgb[3 * i] = colour[0];
    rgb[3 * i + 1] = colour[1];
    rgb[3 * i + 2] = colour[2];
  }
  // The picture fills a 4:3 screen whatever its line count: 640/4 pixels per unit across
  // against lines/3 down, so a normal-display pixel comes out 32:15 tall, interlaced 16:15.
  const uint32_t across = DisplayWidth / 4;
  const uint32_t down = uint32_t(frame.Lines) / 3;
  return WritePng(path, rgb.data(), DisplayWidth, frame.Lines, across, down, error);
}

std::string CaptureText() {
  uint8_t codes[DisplayColumns * DisplayRows];
  ComposeCharacters(codes);
  std::string out;
  out.reserve(DisplayRows * (DisplayColumns + 1));
  for (int row = 0; row < DisplayRows; ++row) {
    for (int column = 0; column < DisplayColumns; ++column) {
      const uint8_t code = codes[row * DisplayColumns + column];
      if (code == 0) {
        out += ' ';
      } else if (code >= 32 && code <= 126) {
        out += char(code);
      } else {
        AppendUtf8(out, Cp437Unicode[code]);
      }
    }
    out += '\n';
  }
  return out;
}

bool WriteTextCapture(const std::string& path, std::string* error) {
  const std::string text = CaptureText();
  return WriteFileSafely(path, text.data(), text.size(), error);
}
