// The LZW decoder through whole views: code streams written code by code for its edge
// cases, and encoded pictures for the widths, the full table, long strings, the code
// store's block shift and its reach.
#include <gtest/gtest.h>

#include "viewer/gif_builder.h"

namespace {

using gif::Recipe;

// A 1-row picture of the given width with the eight display colours as its first entries,
// so that pixel value v shows as colour v & 7 for v < 8. codes: (code, width) pairs.
std::string CodedPicture(uint16_t width, int minCodeSize, int tableBits,
                         const std::vector<std::pair<uint32_t, int>>& codes) {
  Recipe r;
  r.Width = width;
  r.Height = 1;
  r.GlobalBits = tableBits;
  r.Global = gif::Palette(tableBits);
  r.MinCodeSize = minCodeSize;
  gif::CodeWriter w;
  for (auto [code, bits] : codes) w.Put(code, bits);
  r.Codes = w.Finish();
  return gif::Bytes(gif::Build(r));
}

// Screen colours of the first n image pixels of a doubled one-row picture.
std::vector<int> FirstRow(const ScreenShot& shot, int n) {
  std::vector<int> row;
  for (int x = 0; x < n; ++x) row.push_back(shot.Pixel(2 * x, 0));
  return row;
}

struct CodedCase {
  const char* Name;
  int MinCodeSize, TableBits;
  std::vector<std::pair<uint32_t, int>> Codes;
};

// Streams that giflib decodes by the GIF rules, which the viewer must follow.
const CodedCase kCoded[] = {
    {"OnePixel", 2, 2, {{4, 3}, {2, 3}, {5, 3}}},
    // 258 is not in the table yet: the previous string and its own first pixel.
    {"CodeNotYetInTable", 8, 8, {{256, 9}, {65, 9}, {258, 9}, {257, 9}}},
    {"CodeInTable", 8, 8, {{256, 9}, {65, 9}, {65, 9}, {258, 9}, {257, 9}}},
    // No clear code first: the first code is a pixel and makes no entry, so 258 is (5, 6).
    {"NoLeadingClear", 8, 8, {{5, 9}, {6, 9}, {258, 9}, {257, 9}}},
    // An 8-bit table with code size 2: codes 0..3 are pixels, 4 and 5 clear and end; entry
    // 7 makes the codes 4 bits wide.
    {"TableLargerThanCodeSize", 2, 8, {{4, 3}, {3, 3}, {1, 3}, {6, 3}, {2, 4}, {5, 4}}},
    // Code size 8 over a 2-colour table, as some encoders write.
    {"CodeSizeAboveTable", 8, 1, {{256, 9}, {1, 9}, {0, 9}, {258, 9}, {257, 9}}},
    // A clear in the middle, read 4 bits wide, starts the table over at 3 bits.
    {"ClearMidStream", 2, 2, {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {4, 4}, {3, 3}, {6, 3}, {5, 3}}},
};

class CodedTest : public ::testing::TestWithParam<CodedCase> {};

TEST_P(CodedTest, MatchesReference) {
  const CodedCase& c = GetParam();
  EXPECT_TRUE(picture::ShowsReference(CodedPicture(16, c.MinCodeSize, c.TableBits, c.Codes)));
}

INSTANTIATE_TEST_SUITE_P(Streams, CodedTest, ::testing::ValuesIn(kCoded),
                         [](const auto& info) { return std::string(info.param.Name); });

// Departures kept from the GIF rules, each with the pixels it plots.
TEST(DecoderRules, ClearThenClearOrEndDrawsNothing) {
  // Every entry white, so a code taken as a pixel would show; nothing but the cleared
  // screen may be seen.
  const std::vector<std::vector<std::pair<uint32_t, int>>> streams = {
      {{256, 9}, {257, 9}},            // clear, end
      {{256, 9}, {256, 9}, {257, 9}},  // clear, clear, end
  };
  for (const auto& codes : streams) {
    Recipe r;
    r.Width = 4;
    r.Height = 1;
    r.GlobalBits = 8;
    r.Global.assign(256, gif::Rgb{255, 255, 255});
    r.MinCodeSize = 8;
    gif::CodeWriter w;
    for (auto [code, bits] : codes) w.Put(code, bits);
    r.Codes = w.Finish();
    const auto v = picture::View(gif::Bytes(gif::Build(r)), "");
    ASSERT_EQ(v.ExitCode, 0);
    EXPECT_EQ(FirstRow(v.Shot, 4), std::vector<int>(4, picture::ListBackground)) << codes.size();
  }
}

TEST(DecoderRules, CodeAboveNextFreeActsAsNextFree) {
  // Next free is 6; 7 is taken as 6: the last string (2) and its first pixel again.
  const auto v = picture::View(CodedPicture(8, 2, 2, {{4, 3}, {2, 3}, {7, 3}, {5, 3}}), "");
  ASSERT_EQ(v.ExitCode, 0);
  EXPECT_EQ(FirstRow(v.Shot, 4), (std::vector<int>{2, 2, 2, picture::ListBackground}));
}

TEST(DecoderRules, CyclicTableEndsAndStaysInBounds) {
  // 7 above next free 6 makes entry 7's prefix 7: a string that leads to itself.
  const auto v = picture::View(
      CodedPicture(8, 2, 2, {{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}, {7, 4}, {5, 4}}), "");
  EXPECT_EQ(v.ExitCode, 0);
}

// Encoded pictures: code widths 3..12, clears when the table fills or none (a deferred
// clear), strings far longer than 1025 pixels.
struct EncodedCase {
  const char* Name;
  uint16_t Width, Height;
  int Bits;
  bool Noise, DeferClear;
};

const EncodedCase kEncoded[] = {
    {"NoiseWithClears", 200, 120, 8, true, false},
    {"NoiseDeferredClear", 200, 120, 8, true, true},
    {"TwoColourNoise", 320, 200, 1, true, false},
    {"OneColourLongStrings", 1600, 800, 2, false, false},  // strings to about 1600 pixels
    {"OneColourFullTable", 1600, 800, 2, false, true},
};

class EncodedTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedTest, MatchesReference) {
  const EncodedCase& c = GetParam();
  Recipe r;
  r.Width = c.Width;
  r.Height = c.Height;
  r.GlobalBits = c.Bits;
  r.Global = gif::Palette(c.Bits);
  const auto px = c.Noise ? gif::Noise(c.Width, c.Height, c.Bits)
                          : std::vector<uint8_t>(size_t(c.Width) * c.Height, 3);
  r.Codes = gif::EncodeLzw(px, gif::CodeSize(r), c.DeferClear);
  EXPECT_TRUE(picture::ShowsReference(gif::Bytes(gif::Build(r))));
}

INSTANTIATE_TEST_SUITE_P(Pictures, EncodedTest, ::testing::ValuesIn(kEncoded),
                         [](const auto& info) { return std::string(info.param.Name); });

// The code store: data of exactly 64000 bytes (an empty second block), a little more, so
// much that the second block fills, and more than both blocks hold. The codes read past
// 63000 come from the second block after the shift; beyond 127000 bytes nothing is read.
class StoreTest : public ::testing::TestWithParam<size_t> {};

TEST_P(StoreTest, MatchesReferenceAcrossTheShift) {
  const size_t dataBytes = GetParam();
  Recipe r;
  r.Width = 400;
  r.GlobalBits = 8;
  r.Global = gif::Palette(8);
  // Noise rows until the codes alone fill dataBytes (or all but 400 bytes of it).
  const size_t codeBytes = dataBytes <= 64400 ? dataBytes - 400 : dataBytes;
  for (uint16_t h = 10;; h = uint16_t(h + 10)) {
    r.Height = h;
    r.Codes = gif::EncodeLzw(gif::Noise(400, h, 8, 7), 8);
    if (r.Codes.size() >= codeBytes) break;
  }
  r.Codes.resize(std::max(r.Codes.size(), dataBytes), 0);  // zeros after the end code
  if (dataBytes <= 64400) r.Codes.resize(dataBytes);
  EXPECT_TRUE(picture::ShowsReference(gif::Bytes(gif::Build(r))));
}

INSTANTIATE_TEST_SUITE_P(Sizes, StoreTest,
                         ::testing::Values(size_t(63999), size_t(64000), size_t(64001),
                                           size_t(100000), size_t(127000), size_t(140000)));

}  // namespace
