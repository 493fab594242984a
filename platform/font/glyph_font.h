// The 8 x 9 font of the machine's character generator, which the monitor ROM draws with and
// the console's glyph driver reads: 256 glyphs of nine bytes, code page 437 shapes, the
// glyph of code c at byte 9c, top scan line first, bit 7 the leftmost pixel.
#pragma once

#include <cstdint>

inline constexpr int GlyphHeight = 9;
extern const uint8_t GlyphFont[256 * GlyphHeight];

// The Unicode code point each code page 437 code stands for (0 as a space).
extern const char32_t Cp437Unicode[256];
