// The benchmark's pictures, made at start from formulas (the same bytes on every run),
// and a plain GIF87a encoder for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The image data bytes the viewer's code store lets it decode: codes beyond them are
// never read, so a larger picture is decoded only this far.
inline constexpr size_t ViewerCodeBytes = 127000;

enum class PictureKind { Dithered, Flat, Noise, Tiny };

struct BenchPicture {
  std::string Name;  // e.g. "dither-256-640x480-interlaced"
  PictureKind Kind;
  int Width, Height, Bits;  // Bits: 1, 4 or 8 (2, 16 or 256 colours)
  bool Interlaced;
  std::string Answers;          // the keys that answer the viewer's size questions
  std::vector<uint8_t> File;    // the whole picture, what the viewer is given
  size_t ViewerPixels;          // pixels the viewer decodes from File
  std::vector<uint8_t> Prefix;  // the rows holding those pixels, a GIF of their own
  int PrefixHeight;             // rows of Prefix (Height when the whole picture fits)
};

// Every picture of the benchmark, in a fixed order.
std::vector<BenchPicture> MakeBenchPictures();

// A GIF87a file of width x height pixels of 2^bits colours, given in stream order (rows
// in the four-pass order when interlaced). Sets *pixelsWithin (if given) to the pixels
// of the codes lying wholly in the first codeBytes bytes of the image data.
std::vector<uint8_t> EncodeGif(int width, int height, int bits, bool interlaced,
                               const std::vector<uint8_t>& stream, size_t codeBytes = 0,
                               size_t* pixelsWithin = nullptr);

// Rows of a height-row picture in the order an interlaced stream holds them.
std::vector<int> InterlacedRowOrder(int height);
