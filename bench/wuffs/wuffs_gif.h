// Wuffs' GIF decoder for the benchmark (built only when its source is present).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes the first frame of a GIF in memory into out: a 1024-byte palette, then one byte a
// pixel, row by row. Nonzero when it decoded; capacity too small counts as a failure.
int WuffsDecodeGif(const uint8_t* bytes, size_t size, uint8_t* out, size_t capacity);

#ifdef __cplusplus
}
#endif
