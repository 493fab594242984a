// The frame every front-end shows: the 640 x 450 picture of the screen (each line of the
// normal display twice, the two fields of the interlaced display woven), where it goes in a
// window or a page, the monitor's cursor over it, and the notices drawn over it.
//
// Header only and free of any front-end's library, so the tests check it without a display.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/options.h"
#include "platform/display.h"

inline constexpr int FrameWidth = DisplayWidth;     // 640
inline constexpr int FrameHeight = 2 * FieldLines;  // 450
inline constexpr int CellWidth = 8, CellLines = 9;  // a text cell, in lines of a field
inline constexpr uint64_t CursorBlinkMs = 530;      // each phase, on first

struct FrameRect {
  int X, Y, W, H;
  bool operator==(const FrameRect&) const = default;
};

// Width over height of the frame as the screen shows it.
inline double FrameShape(FrameAspect aspect) {
  return aspect == FrameAspect::Crt43 ? 4.0 / 3.0 : double(FrameWidth) / FrameHeight;
}

// The largest rectangle of the frame's shape in w x h, centred.
inline FrameRect FitFrame(int w, int h, FrameAspect aspect) {
  const double shape = FrameShape(aspect);
  int fw = w, fh = int(std::lround(w / shape));
  if (fh > h) {
    fh = h;
    fw = std::min(w, int(std::lround(h * shape)));
  }
  return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}

// Integer scaling: whole multiples of the frame's pixels, as close to the frame's shape
// as whole numbers come (for 4:3 a pixel is 15/16 as wide as tall: only large screens get
// there). Where not even one multiple fits, the frame is fitted instead.
inline FrameRect IntegerFrame(int w, int h, FrameAspect aspect) {
  const double ratio = FrameShape(aspect) / (double(FrameWidth) / FrameHeight);
  int ky = h / FrameHeight;
  int kx = int(std::lround(ky * ratio));
  if (kx < 1 || ky < 1) return FitFrame(w, h, aspect);
  if (kx * FrameWidth > w) {
    kx = w / FrameWidth;
    if (kx < 1) return FitFrame(w, h, aspect);
    ky = std::clamp(int(std::lround(kx / ratio)), 1, ky);
  }
  const int fw = kx * FrameWidth, fh = ky * FrameHeight;
  return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}

// Where the frame goes in a window (renderer output) of w x h.
inline FrameRect PlaceFrame(int w, int h, FrameAspect aspect, FrameScaling scaling) {
  switch (scaling) {
    case FrameScaling::Stretch: return {0, 0, w, h};
    case FrameScaling::Integer: return IntegerFrame(w, h, aspect);
    case FrameScaling::Sharp: break;
  }
  return FitFrame(w, h, aspect);
}

inline bool IsWholeMultiple(const FrameRect& rect) {
  return rect.W % FrameWidth == 0 && rect.H % FrameHeight == 0 && rect.W > 0 && rect.H > 0;
}

// Sharp scaling: the frame goes nearest-neighbour into the next whole multiple at or above
// the rectangle, then linear down into it, so that no edge blurs wider than one pixel.
// limit: the renderer's largest texture side.
inline void SharpMultiples(const FrameRect& rect, int limit, int* kx, int* ky) {
  const auto multiple = [limit](int size, int unit) {
    const int k = std::max(1, (size + unit - 1) / unit);
    return std::max(1, std::min(k, limit / unit));
  };
  *kx = multiple(rect.W, FrameWidth);
  *ky = multiple(rect.H, FrameHeight);
}

// The window at start: 1200 x 900 at 4:3 (1280 x 900 with square pixels), smaller on a
// desktop whose usable area cannot hold that with room for the window's frame.
inline void InitialWindowSize(int desktopW, int desktopH, FrameAspect aspect, int* w, int* h) {
  const int wantW = aspect == FrameAspect::Crt43 ? 1200 : 1280, wantH = 900;
  const int roomW = desktopW * 95 / 100, roomH = desktopH * 90 / 100;
  if (desktopW <= 0 || desktopH <= 0 || (wantW <= roomW && wantH <= roomH)) {
    *w = wantW;
    *h = wantH;
    return;
  }
  const FrameRect fit = FitFrame(std::min(roomW, wantW), std::min(roomH, wantH), aspect);
  *w = std::max(fit.W, 320);
  *h = std::max(fit.H, 225);
}

// The cursor blinks as a terminal's does: on, off, on ..., restarting on whenever it moves.
inline bool CursorBlinkOn(uint64_t msSinceMoved) { return (msSinceMoved / CursorBlinkMs) % 2 == 0; }
inline uint64_t MsToNextBlink(uint64_t msSinceMoved) {
  return CursorBlinkMs - msSinceMoved % CursorBlinkMs;
}

inline uint32_t FrameArgb(int index) {
  return 0xFF000000u | uint32_t(DisplayRgb[index][0]) << 16 | uint32_t(DisplayRgb[index][1]) << 8 |
         uint32_t(DisplayRgb[index][2]);
}

// The frame lines and columns of the cursor's cell (underline: its ninth line; block: all
// nine), each line of a field being two lines of the frame.
inline FrameRect CursorArea(const DisplayFrame& display) {
  const int column = std::min<int>(display.CursorColumn, DisplayWidth / CellWidth - 1);
  const int row = std::min<int>(display.CursorRow, FieldLines / CellLines - 1);
  const int first = row * CellLines + (display.CursorBlock ? 0 : CellLines - 1);
  const int last = row * CellLines + CellLines - 1;
  return {column * CellWidth, 2 * first, CellWidth, 2 * (last - first + 1)};
}

// Paints the cursor's area of the frame from the indices: in inverted colours, as the
// video hardware shows the cursor, when shown; as the display has it otherwise.
inline void PaintCursor(const DisplayFrame& display, const uint8_t* indices, bool shown,
                        uint32_t* argb) {
  const FrameRect area = CursorArea(display);
  const bool woven = display.Lines == FrameHeight;
  const uint8_t invert = shown ? 7 : 0;
  for (int y = area.Y; y < area.Y + area.H; ++y) {
    const uint8_t* in = indices + size_t(woven ? y : y / 2) * DisplayWidth;
    uint32_t* out = argb + size_t(y) * FrameWidth;
    for (int x = area.X; x < area.X + area.W; ++x) out[x] = FrameArgb((in[x] ^ invert) & 7);
  }
}

// The frame as ARGB8888, FrameWidth x FrameHeight, from ComposeDisplay's indices, with the
// cursor when cursorShown and the display has it on.
inline void BuildFrame(const DisplayFrame& display, const uint8_t* indices, bool cursorShown,
                       uint32_t* argb) {
  uint32_t colours[8];
  for (int i = 0; i < 8; ++i) colours[i] = FrameArgb(i);
  const bool woven = display.Lines == FrameHeight;
  for (int y = 0; y < FrameHeight; ++y) {
    uint32_t* out = argb + size_t(y) * FrameWidth;
    if (!woven && (y & 1)) {
      std::copy(out - FrameWidth, out, out);
      continue;
    }
    const uint8_t* in = indices + size_t(woven ? y : y / 2) * DisplayWidth;
    for (int x = 0; x < FrameWidth; ++x) out[x] = colours[in[x] & 7];
  }
  if (cursorShown && display.CursorVisible) PaintCursor(display, indices, true, argb);
}

// The most characters of a notice over the frame: its width less a margin each side.
inline constexpr size_t NoticeColumns = (FrameWidth - 2 * CellWidth) / CellWidth - 1;

// A notice as the frame has room for it: a long one cut, with "..." at its end.
inline std::string FitNoticeText(const std::string& text, size_t columns = NoticeColumns) {
  if (text.size() <= columns) return text;
  return text.substr(0, columns > 3 ? columns - 3 : 0) + "...";
}

// A notice over the frame (the scaling mode, a screenshot's name) in the machine's own
// font, light on dark, its lines doubled as the frame's are: *w x *h ARGB pixels.
inline void BuildNotice(const std::string& text, const uint8_t* font, std::vector<uint32_t>& argb,
                        int* w, int* h) {
  constexpr int Margin = 4;
  *w = int(text.size()) * CellWidth + 2 * Margin;
  *h = 2 * CellLines + 2 * Margin;
  argb.assign(size_t(*w) * size_t(*h), 0xE0000000u | 0x202020u);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = font + size_t(uint8_t(text[i])) * CellLines;
    for (int line = 0; line < 2 * CellLines; ++line) {
      const uint8_t bits = glyph[line / 2];
      uint32_t* out = argb.data() + size_t(Margin + line) * size_t(*w) + Margin + i * CellWidth;
      for (int x = 0; x < CellWidth; ++x)
        if (bits & (0x80 >> x)) out[x] = FrameArgb(7);
    }
  }
}
