/*
 * Turns a display frame, one colour index per pixel, into terminal output in three ways: cells of
 * a TermGrid, a sixel string or kitty graphics commands. FitPictureFor gives the area, which the
 * caller passes to one of the drawing functions; the strings may then go through ForMultiplexer.
 * Symbols and sixel take RGBA pixels from Resample to libchafa, while kitty encodes the indices as
 * a PNG. The symbol canvas and the pixel buffer live in one shared object without a lock, so
 * drawing calls must not overlap, and ResetPictures lets go of both.
 */
#include "host/terminal/picture.h"

#include <chafa.h>

#include <algorithm>
#include <vector>

#include "host/capture.h"

namespace {

// The symbol canvas is kept while the area stays, so a redraw during decoding costs only
// the drawing.
struct PictureState {
  // Holds a reference of its own, given up when SymbolCanvas replaces the canvas or ResetPictures
  // runs.
  ChafaCanvas* Canvas = nullptr;
  PictureArea Area{};
  bool OnlyBlocks = false;
  // Symbols and sixel both overwrite it on each draw; keeping it saves an allocation per frame.
  std::vector<uint8_t> Pixels;  // RGBA of the picture handed to libchafa
};

PictureState Pictures;

// The display as RGBA, width x height, each pixel the nearest of the display's: no
// blending, so the picture keeps exactly the display's 8 colours.
void Resample(const DisplayFrame& frame, const uint8_t* indices, int width, int height,
              std::vector<uint8_t>& out) {
  out.resize(size_t(width) * size_t(height) * 4);
  // The column lookup is the same for every line, so it is worked out once per call.
  std::vector<int> columns(static_cast<size_t>(width));
  // The display's pixel under the centre of each picture pixel.
  for (int x = 0; x < width; ++x)
    columns[x] = int((2 * int64_t(x) + 1) * DisplayWidth / (2 * width));
  uint8_t* p = out.data();
  for (int y = 0; y < height; ++y) {
    // With 225 lines drawn 450 high, the last row gives 899 * 225 / 900 = 224, the last line. As
    // 2y + 1 stays below 2 * height, the result cannot reach frame.Lines.
    const int64_t source = (2 * int64_t(y) + 1) * frame.Lines / (2 * height);
    const uint8_t* line = indices + size_t(source) * DisplayWidth;
    for (int x = 0; x < width; ++x) {
      // The mask keeps the index within the eight colours whatever the upper bits hold.
      const uint8_t* rgb = DisplayRgb[line[columns[x]] & 7];
      *p++ = rgb[0];
      *p++ = rgb[1];
      *p++ = rgb[2];
      *p++ = 255;
    }
  }
}

// The caller owns the returned config and has to unref it once the canvas is made.
ChafaCanvasConfig* NewConfig(int width, int height, ChafaPixelMode mode) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, width, height);
  chafa_canvas_config_set_pixel_mode(config, mode);
  return config;
}

ChafaCanvas* SymbolCanvas(const PictureArea& area, bool onlyBlocks) {
  // The comparison includes the area's pixels, so a change of cell size can rebuild the canvas
  // even when the columns and rows stay the same.
  if (Pictures.Canvas && Pictures.Area == area && Pictures.OnlyBlocks == onlyBlocks)
    return Pictures.Canvas;
  if (Pictures.Canvas) chafa_canvas_unref(Pictures.Canvas);
  ChafaCanvasConfig* config = NewConfig(area.Columns, area.Rows, CHAFA_PIXEL_MODE_SYMBOLS);
  // In this mode the raw colours read back in DrawSymbols are the ANSI numbers that FromAnsi
  // takes.
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_8);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  if (onlyBlocks) {
    chafa_symbol_map_add_by_tags(symbols,
                                 ChafaSymbolTags(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                 CHAFA_SYMBOL_TAG_HHALF | CHAFA_SYMBOL_TAG_VHALF));
  } else {
    chafa_symbol_map_add_by_tags(symbols,
                                 ChafaSymbolTags(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_BLOCK));
  }
  // A wide symbol would fill two cells and break the match of one canvas cell to one grid cell.
  chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  Pictures.Canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  Pictures.Area = area;
  Pictures.OnlyBlocks = onlyBlocks;
  return Pictures.Canvas;
}

int8_t FromAnsi(int ansi) {
  // ANSI has red in bit 0, green in bit 1 and blue in bit 2; the result has blue in bit 0, red in
  // bit 1 and green in bit 2. So ANSI red, 1, becomes 2 and cyan, 6, becomes 5. Numbers outside
  // the eight, such as libchafa's negative one for transparent, become the terminal's default.
  if (ansi < 0 || ansi > 7) return TermDefault;
  return int8_t((ansi & 1) << 1 | (ansi & 2) << 1 | (ansi & 4) >> 2);
}

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::vector<uint8_t>& data) {
  std::string out;
  // This is the exact length: each started group of three bytes gives four characters, so 4 bytes
  // give 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = std::min<size_t>(3, data.size() - i);
    uint32_t v = uint32_t(data[i]) << 16;
    if (n > 1) v |= uint32_t(data[i + 1]) << 8;
    if (n > 2) v |= data[i + 2];
    out += Base64Digits[(v >> 18) & 63];
    out += Base64Digits[(v >> 12) & 63];
    // A last group of one byte keeps two digits and gets two '=': the byte 0x4D becomes "TQ==".
    out += n > 1 ? Base64Digits[(v >> 6) & 63] : '=';
    out += n > 2 ? Base64Digits[v & 63] : '=';
  }
  return out;
}

}  // namespace

const char* GraphicsName(TermGraphics graphics) {
  switch (graphics) {
    case TermGraphics::Symbols: return "symbols";
    case TermGraphics::Sixel: return "sixel";
    case TermGraphics::Kitty: return "kitty";
  }
  return "";
}

// A cell of unknown size: twice as tall as wide, as most terminal fonts are.
constexpr int DefaultCellWidth = 10, DefaultCellHeight = 20;

PictureArea FitPicture(int columns, int rows, int cellWidth, int cellHeight) {
  // One unknown side replaces both, so the proportions never mix a real size with an assumed one.
  if (cellWidth <= 0 || cellHeight <= 0) {
    cellWidth = DefaultCellWidth;
    cellHeight = DefaultCellHeight;
  }
  // At least one cell each way, because the clamps below need an upper bound no smaller than 1.
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  int64_t width = int64_t(columns) * cellWidth;
  const int64_t height = int64_t(rows) * cellHeight;
  // When the terminal is wider than 4:3, the height decides. 80 x 24 cells of 10 x 20 are 800 x
  // 480 pixels; the width shrinks to 640, giving 64 columns and 24 rows.
  if (width * 3 > height * 4) width = height * 4 / 3;
  const int64_t pictureHeight = width * 3 / 4;
  PictureArea area{};
  area.Width = int(std::max<int64_t>(width, 4));
  area.Height = int(std::max<int64_t>(pictureHeight, 3));
  // Whole cells nearest the 4:3 pixels, within the terminal.
  area.Columns = std::clamp(int((width + cellWidth / 2) / cellWidth), 1, columns);
  // Half a cell is added to round to the nearest: 600 pixels in cells 16 high are 37.5 rows and
  // become 38.
  area.Rows = std::clamp(int((pictureHeight + cellHeight / 2) / cellHeight), 1, rows);
  return area;
}

PictureArea FitPictureFor(TermGraphics graphics, int columns, int rows, int cellWidth,
                          int cellHeight) {
  switch (graphics) {
    case TermGraphics::Symbols:
      columns = std::min(columns, DisplayWidth / 2);
      rows = std::min(rows, FieldLines);
      break;
    case TermGraphics::Sixel: {
      constexpr int MostWidth = 4 * DisplayWidth, MostHeight = MostWidth * 3 / 4;
      const int cw = cellWidth > 0 && cellHeight > 0 ? cellWidth : DefaultCellWidth;
      const int ch = cellWidth > 0 && cellHeight > 0 ? cellHeight : DefaultCellHeight;
      // The pixel limit is turned into cells: with cells of 10 x 20, 2560 x 1920 allows 256
      // columns and 96 rows. A cell larger than the limit still leaves one.
      columns = std::min(columns, std::max(MostWidth / cw, 1));
      rows = std::min(rows, std::max(MostHeight / ch, 1));
      break;
    }
    case TermGraphics::Kitty: break;
  }
  return FitPicture(columns, rows, cellWidth, cellHeight);
}

void DrawSymbols(const DisplayFrame& frame, const uint8_t* indices, const PictureArea& area,
                 bool onlyBlocks, TermGrid& grid) {
  ChafaCanvas* canvas = SymbolCanvas(area, onlyBlocks);
  // Same size as the display, so this just turns indices into colours; libchafa does the scaling
  // to cells.
  Resample(frame, indices, DisplayWidth, frame.Lines, Pictures.Pixels);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, Pictures.Pixels.data(),
                               DisplayWidth, frame.Lines, DisplayWidth * 4);
  // The grid may be smaller than the area; grid cells outside the picture keep what they had.
  const int rows = std::min(area.Rows, grid.Rows), columns = std::min(area.Columns, grid.Columns);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      gint fg = 0, bg = 0;
      chafa_canvas_get_raw_colors_at(canvas, x, y, &fg, &bg);
      const char32_t code = chafa_canvas_get_char_at(canvas, x, y);
      TermCell cell{code ? code : U' ', FromAnsi(fg), FromAnsi(bg)};
      // A space shows no foreground, a full block no background: either colour will do.
      if (cell.Code == U' ') cell.Fg = TermAny;
      if (cell.Code == U'\u2588') cell.Bg = TermAny;
      grid.At(x, y) = cell;
    }
  }
}

std::string SixelPicture(const DisplayFrame& frame, const uint8_t* indices,
                         const PictureArea& area) {
  // One canvas cell per pixel: the image comes out at exactly the area's pixels.
  Resample(frame, indices, area.Width, area.Height, Pictures.Pixels);
  ChafaCanvasConfig* config = NewConfig(area.Width, area.Height, CHAFA_PIXEL_MODE_SIXELS);
  chafa_canvas_config_set_cell_geometry(config, 1, 1);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, Pictures.Pixels.data(),
                               area.Width, area.Height, area.Width * 4);
  // The fallback description supplies the sixel sequences without depending on which terminal the
  // environment names.
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  GString* printed = chafa_canvas_print(canvas, info);
  // Copied by length before the GString is freed.
  std::string out(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  return out;
}

std::string KittyPicture(const DisplayFrame& frame, const uint8_t* indices,
                         const PictureArea& area) {
  const std::vector<uint8_t> png = EncodeIndexedPng(indices, frame.Lines, true);
  if (png.empty()) return {};
  const std::string data = Base64(png);
  // Image 1 in placement 1, replaced by each frame; the cursor stays where it is, so the
  // screen never scrolls; no answers.
  std::string out;
  // Each command carries at most 4096 base64 characters, a multiple of four, so no group is split.
  // 10000 characters make three commands of 4096, 4096 and 1808, the first two with m=1 and the
  // last with m=0.
  constexpr size_t Chunk = 4096;
  for (size_t at = 0; at < data.size(); at += Chunk) {
    out += "\x1b_G";
    if (at == 0) {
      // Placement and format are given once; the later commands carry just q, m and their data.
      out += "a=T,f=100,t=d,i=1,p=1,C=1,c=" + std::to_string(area.Columns) +
             ",r=" + std::to_string(area.Rows) + ",";
    }
    out += at + Chunk < data.size() ? "q=2,m=1;" : "q=2,m=0;";
    out.append(data, at, Chunk);
    out += "\x1b\\";
  }
  return out;
}

std::string ForMultiplexer(const std::string& sequence, Multiplexer inside) {
  if (inside != Multiplexer::Tmux || sequence.empty()) return sequence;
  std::string out = "\x1bPtmux;";
  for (char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  return out + "\x1b\\";
}

void ResetPictures() {
  if (Pictures.Canvas) chafa_canvas_unref(Pictures.Canvas);
  // Canvas is null again, so the next DrawSymbols builds a new one.
  Pictures = PictureState{};
}
