// Wuffs' GIF decoder, built from the single-file release named by PICTORA_WUFFS_SOURCE,
// behind one call: a GIF in memory to indexed pixels (one byte a pixel, palette apart).
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include PICTORA_WUFFS_SOURCE

#include <stdlib.h>

#include "wuffs_gif.h"

// Runs a Wuffs decoder through initialize, image config and one frame, in that order, since the
// buffer size comes from the config. The pixels go straight into the caller's memory; every
// failure returns 0, and the decoder is freed on each path after its allocation.
int WuffsDecodeGif(const uint8_t* bytes, size_t size, uint8_t* out, size_t capacity) {
  wuffs_gif__decoder* dec = malloc(sizeof__wuffs_gif__decoder());
  if (!dec) return 0;
  int ok = 0;
  wuffs_base__status st = wuffs_gif__decoder__initialize(
      dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
      WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  // The final true marks the input as closed: no more bytes will follow, so a truncated GIF ends
  // in a non-null status.
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)bytes, size, true);
  wuffs_base__image_config ic;
  if (st.repr) goto done;
  st = wuffs_gif__decoder__decode_image_config(dec, &ic, &src);
  if (st.repr) goto done;
  uint32_t width = wuffs_base__pixel_config__width(&ic.pixcfg);
  uint32_t height = wuffs_base__pixel_config__height(&ic.pixcfg);
  // Palette first, then one byte a pixel: 320 by 200 needs 1024 + 64000 = 65024 bytes. The cast
  // makes the product size_t rather than 32-bit.
  size_t need = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH + (size_t)width * height;
  if (need > capacity) goto done;
  wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);
  wuffs_base__pixel_buffer pb;
  st = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg,
                                                wuffs_base__make_slice_u8(out, need));
  if (st.repr) goto done;
  uint64_t work = wuffs_gif__decoder__workbuf_len(dec).max_incl;
  uint8_t* workbuf = work ? malloc(work) : NULL;
  st = wuffs_gif__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                        wuffs_base__make_slice_u8(workbuf, work), NULL);
  free(workbuf);
  // A null repr is Wuffs' plain success; notes and suspensions count as failure too.
  ok = st.repr == NULL;
done:
  free(dec);
  return ok;
}
