// The small giflib program a whole view is compared with: reads one GIF file and decodes
// it with DGifSlurp, nothing more. Exit status 0 when it decoded.
#include <gif_lib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(argv[1], &error);
  if (!gif) return 1;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  DGifCloseFile(gif, &error);
  return ok ? 0 : 1;
}
