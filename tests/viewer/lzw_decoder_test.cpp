// The LZW decoder on its own: code streams written code by code into a code store, the
// pixel values it hands on, and how it says the codes ended. No session, no screen.
#include "viewer/lzw_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/keyboard.h"
#include "viewer/gif_builder.h"
#include "viewer/plain_path.h"
#include "viewer/viewer.h"

namespace {

struct Code {
  uint32_t Value;
  int Width;
};

std::vector<uint8_t> gPlotted;
void Record(uint8_t pixel) { gPlotted.push_back(pixel); }

struct Outcome {
  DecodeEnding Ending;
  std::vector<uint8_t> Pixels;
};

// Decodes the packed codes (least significant bit first, as GIF stores them) with the given
// minimum code size; keys are raw key bytes waiting before the first code. The program's
// decoder writes the pixel values into its output (no image: the raster lets them go);
// the plain path's oracle, run first on the same codes and keys, must give the same.
Outcome Decode(uint8_t minCodeSize, const std::vector<Code>& codes, const std::string& keys = "") {
  gif::CodeWriter writer;
  for (const Code& c : codes) writer.Put(c.Value, c.Width);
  std::vector<uint8_t> bytes = writer.Finish();
  const auto start = [&](CodeStore& store) {
    ProgramReset();
    KeyboardReset();
    for (char key : keys) KeyboardPush(uint8_t(key));
    store = CodeStore{};
    store.FirstBlock = bytes.data();
    store.StoredBytes = uint32_t(bytes.size());
    EXPECT_TRUE(SetUpCodes(minCodeSize));
  };
  CodeStore store;
  start(store);
  gPlotted.clear();
  const DecodeEnding plainEnding = plain::Decode(store, Record);
  start(store);
  const DecodeEnding ending = DecodeImage(store);
  EXPECT_EQ(Decoder.OutputBase, 0u);
  Outcome o{ending,
            std::vector<uint8_t>(DecoderOutput.Bytes, DecoderOutput.Bytes + Decoder.OutputFill)};
  EXPECT_EQ(ending, plainEnding) << "the oracle ends otherwise";
  EXPECT_EQ(o.Pixels, gPlotted) << "the oracle's pixels differ";
  return o;
}

std::string Name(DecodeEnding e) {
  switch (e) {
    case DecodeEnding::EndCode: return "EndCode";
    case DecodeEnding::DataRanOut: return "DataRanOut";
    case DecodeEnding::Escape: return "Escape";
  }
  return "?";
}

struct StreamCase {
  const char* Name;
  uint8_t MinCodeSize;
  std::vector<Code> Codes;
  std::string Keys;
  DecodeEnding Ending;
  std::vector<uint8_t> Pixels;
};

// Code size 2: clear 4, end 5, first free 6, codes 3 bits wide until entry 7 is made.
// Code size 8: clear 256, end 257, first free 258, codes 9 bits wide.
const StreamCase kStreams[] = {
    {"ClearPixelEnd", 2, {{4, 3}, {2, 3}, {5, 3}}, "", DecodeEnding::EndCode, {2}},
    // An end code right after a clear ends the picture without a pixel.
    {"ClearThenEnd", 8, {{256, 9}, {257, 9}}, "", DecodeEnding::EndCode, {}},
    // A second clear starts over again; it is no pixel either.
    {"ClearThenClear", 8, {{256, 9}, {256, 9}, {7, 9}, {257, 9}}, "", DecodeEnding::EndCode, {7}},
    // 258 is not in the table yet: the last string (65) and its own first pixel.
    {"CodeNotYetInTable",
     8,
     {{256, 9}, {65, 9}, {258, 9}, {257, 9}},
     "",
     DecodeEnding::EndCode,
     {65, 65, 65}},
    // 258 = 65 65, made by the second 65.
    {"CodeInTable",
     8,
     {{256, 9}, {65, 9}, {65, 9}, {258, 9}, {257, 9}},
     "",
     DecodeEnding::EndCode,
     {65, 65, 65, 65}},
    // The next free code is 6; 7 lies beyond it and is taken as 6 would be: the last string
    // (2) and its first pixel again.
    {"CodeBeyondNextFree",
     2,
     {{4, 3}, {2, 3}, {7, 3}, {5, 3}},
     "",
     DecodeEnding::EndCode,
     {2, 2, 2}},
    // Entry 7 (made by the third code) makes the fourth 4 bits wide; 16 bits in all, so
    // nothing is left over to be read as a further code.
    {"DataRunsOut",
     2,
     {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}},
     "",
     DecodeEnding::DataRanOut,
     {1, 1, 1, 1}},
    // The clear's 9 bits leave 7 in the two bytes: too few for a code.
    {"DataRunsOutAfterClear", 8, {{256, 9}}, "", DecodeEnding::DataRanOut, {}},
    // The key waiting after the clear is consumed and ignored; Escape after the pixel ends.
    {"EscapeAfterOtherKey",
     8,
     {{256, 9}, {3, 9}, {4, 9}, {257, 9}},
     "a\x1B",
     DecodeEnding::Escape,
     {3}},
};

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, PlotsAndEnds) {
  const StreamCase& c = GetParam();
  const Outcome o = Decode(c.MinCodeSize, c.Codes, c.Keys);
  EXPECT_EQ(Name(o.Ending), Name(c.Ending));
  EXPECT_EQ(o.Pixels, c.Pixels);
}

INSTANTIATE_TEST_SUITE_P(Decoder, StreamTest, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.Name); });

// Code size 8: clear, then n pixel codes j % 256, each written as wide as the decoder then
// reads: entry 258 + j - 1 is made by code j, and a code is read one bit wider once the
// entry 2^w - 1 has been made. Then the end code.
std::vector<Code> PixelRun(int n, std::vector<uint8_t>* pixels, std::vector<Code> tail = {}) {
  std::vector<Code> codes{{256, 9}};
  int width = 9;
  uint32_t free = 258;
  for (int j = 0; j < n; ++j) {
    codes.push_back({uint32_t(j % 256), width});
    pixels->push_back(uint8_t(j % 256));
    if (j > 0 && free < 4096) ++free;
    if (free >= (1u << width) && width < 12) ++width;
  }
  for (Code& c : tail) c.Width = width;
  codes.insert(codes.end(), tail.begin(), tail.end());
  codes.push_back({257, width});
  return codes;
}

struct WidthCase {
  int PixelCodes;
  uint8_t Width;      // after them
  uint16_t FreeCode;  // after them
};

// Each step comes when FreeCode reaches 512, 1024 and 2048; at 4096 the table is full and
// the width stays 12.
const WidthCase kWidths[] = {
    {1, 9, 258},      {254, 9, 511},    {255, 10, 512},   {766, 10, 1023},  {767, 11, 1024},
    {1790, 11, 2047}, {1791, 12, 2048}, {3838, 12, 4095}, {3839, 12, 4096}, {4000, 12, 4096},
};

class WidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(WidthTest, StepsAtTheLimits) {
  const WidthCase& c = GetParam();
  std::vector<uint8_t> pixels;
  const Outcome o = Decode(8, PixelRun(c.PixelCodes, &pixels));
  EXPECT_EQ(Name(o.Ending), "EndCode");
  EXPECT_EQ(o.Pixels, pixels);  // a code read at a wrong width would show here
  EXPECT_EQ(Decoder.CodeWidth, c.Width);
  EXPECT_EQ(Decoder.FreeCode, c.FreeCode);
}

INSTANTIATE_TEST_SUITE_P(Decoder, WidthTest, ::testing::ValuesIn(kWidths));

TEST(DecoderFullTable, MakesNoEntryAndStillReadsTheLast) {
  // 4000 pixel codes fill the table (entry 4095 = codes 3837 and 3838: 253 254); code 4095
  // then gives those two pixels, and the later codes changed nothing.
  std::vector<uint8_t> pixels;
  const Outcome o = Decode(8, PixelRun(4000, &pixels, {{4095, 0}}));
  pixels.push_back(253);
  pixels.push_back(254);
  EXPECT_EQ(Name(o.Ending), "EndCode");
  EXPECT_EQ(o.Pixels, pixels);
  EXPECT_EQ(Decoder.FreeCode, 4096);
}

TEST(DecoderSetUp, RefusesCodeSizesTheTablesDoNotReach) {
  for (uint8_t size : {0, 1, 9, 12, 255}) EXPECT_FALSE(SetUpCodes(size)) << int(size);
  ASSERT_TRUE(SetUpCodes(2));
  EXPECT_EQ(Decoder.ClearCode, 4);
  EXPECT_EQ(Decoder.EndCode, 5);
  EXPECT_EQ(Decoder.FreeCode, 6);
  EXPECT_EQ(Decoder.CodeWidth, 3);
  EXPECT_EQ(Decoder.CodeMask, 7);
}

}  // namespace
