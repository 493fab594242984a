// The program's limits said by the host: one line on standard error each (headless), the
// program's own screens as they always were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/notices.h"
#include "viewer/gif_builder.h"

namespace {

// A session's lines on standard error that the host's notices wrote. A capture token
// before each key that follows a picture keeps the decoder's key polls from taking it.
struct Said {
  int ExitCode;
  std::vector<std::string> Lines;
  std::vector<std::string> Rows;  // the screen at the script's end
};

Said RunSaying(Session& s, const std::string& script, MachineSetup setup = {}) {
  ::testing::internal::CaptureStderr();
  const int code = s.Run(script + s.Text("end") + "<F0>", "", setup);
  const std::string err = ::testing::internal::GetCapturedStderr();
  Said said{code, {}, s.Rows("end")};
  for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
    said.Lines.push_back(err.substr(start, end - start));
  return said;
}

std::string Picture(uint16_t w, uint16_t h, bool interlaced = false, bool noise = false) {
  gif::Recipe r;
  r.Width = w;
  r.Height = h;
  r.GlobalBits = noise ? 8 : 3;
  r.Global = gif::Palette(r.GlobalBits);
  r.Interlaced = interlaced;
  r.Pixels = noise ? gif::Noise(w, h, 8) : gif::Pattern(w, h, 3);
  return gif::Bytes(gif::Build(r));
}

TEST(LimitNotices, MoreNamesThanTheGridHoldsAreCounted) {
  const struct {
    int Files;
    std::vector<std::string> Lines;
  } cases[] = {
      {80, {}},
      {81, {"pictora: 80 of 81 pictures listed"}},
      {300, {"pictora: 80 of 300 pictures listed"}},  // beyond the 256 names the table holds
  };
  for (const auto& c : cases) {
    Session s;
    for (int i = 0; i < c.Files; ++i) s.AddFile("p" + std::to_string(1000 + i) + ".gif", "x");
    s.AddFile("notes.txt", "not listed, not counted");
    // Said once for the scan, not again when the list is drawn after a view.
    const Said said = RunSaying(s, "<Enter> ");
    EXPECT_EQ(said.ExitCode, 0);
    EXPECT_EQ(said.Lines, c.Lines) << c.Files;
    EXPECT_EQ(TextAt(said.Rows, 2, 21, 8), "P1075.GI") << "the grid is the program's";
  }
}

MachineSetup NoInterlace() {
  MachineSetup setup;
  setup.InterlaceAvailable = false;
  return setup;
}

TEST(LimitNotices, WhatTheDisplayCannotHoldIsNamed) {
  const struct {
    uint16_t Width, Height;
    const char* Answers;
    MachineSetup Setup;
    std::vector<std::string> Lines;
  } cases[] = {
      {640, 225, "", {}, {}},
      {800, 20, "y", {}, {}},  // squeezed: all 800 columns shown
      {800, 20, "n", {}, {"pictora: shown: 640 of 800 columns"}},
      {1400, 20, "y", {}, {"pictora: shown: 1280 of 1400 columns"}},
      {100, 300, "y", {}, {}},  // interlaced: 450 rows
      {100, 300, "nn", {}, {"pictora: shown: 225 of 300 rows"}},
      {100, 300, "ny", {}, {}},  // smashed: 450 rows
      {100, 500, "y", {}, {"pictora: shown: 450 of 500 rows"}},
      {100, 300, "n", NoInterlace(), {"pictora: shown: 225 of 300 rows"}},
      {700, 300, "nnn", {}, {"pictora: shown: 640 of 700 columns, 225 of 300 rows"}},
  };
  for (const auto& c : cases) {
    Session s;
    s.AddFile("pic.gif", Picture(c.Width, c.Height));
    const Said said =
        RunSaying(s, std::string("<Enter>") + c.Answers + s.Text("view") + " ", c.Setup);
    EXPECT_EQ(said.ExitCode, 0);
    EXPECT_EQ(said.Lines, c.Lines) << c.Width << " x " << c.Height << " " << c.Answers;
  }
}

// The rows of a picture that giflib decodes from the first 127000 bytes of its data, which
// is all the program reads: the rows complete before the first missing pixel (for an
// interlaced picture, in the order they are stored).
int RowsInReach(const std::string& bytes) {
  const gif::Layout l = gif::Locate(bytes);
  const gif::Decoded d = gif::DecodeFirstImage(bytes, l, gif::ViewerReach);
  int rows = 0;
  for (int y = 0; y < l.Height; ++y) {
    bool whole = true;
    for (int x = 0; x < l.Width; ++x) whole = whole && d.Present[size_t(y) * l.Width + x];
    rows += whole;
  }
  return rows;
}

TEST(LimitNotices, APictureBeyondTheCodeStoreIsSaidToBeCut) {
  // Noise barely compresses: 640 x 400 takes some 300 KB of codes.
  const std::string plain = Picture(640, 400, false, true);
  const std::string interlaced = Picture(640, 400, true, true);
  const std::string fits = Picture(640, 90, false, true);
  const struct {
    std::string Bytes;
    std::string Line;  // after the "shown" line
  } cases[] = {
      {plain, "pictora: picture cut: only the first " + std::to_string(RowsInReach(plain)) +
                  " rows decoded"},
      {interlaced, "pictora: picture cut: only " + std::to_string(RowsInReach(interlaced)) +
                       " of 400 rows decoded"},
      {fits, ""},
  };
  for (const auto& c : cases) {
    Session s;
    s.AddFile("pic.gif", c.Bytes);
    const Said said = RunSaying(s, "<Enter>y" + s.Text("view") + " ");
    std::vector<std::string> expected;
    if (!c.Line.empty()) expected.push_back(c.Line);
    EXPECT_EQ(said.Lines, expected);
  }
  EXPECT_GT(RowsInReach(plain), 100);
  EXPECT_LT(RowsInReach(plain), 400);
}

TEST(LimitNotices, AGif89aFileRefusedPointsAtTheOption) {
  gif::Recipe r;
  r.Signature = "GIF89a";
  r.Global = gif::Palette(4);
  r.Pixels = gif::Pattern(8, 8, 4);
  const std::string bytes = gif::Bytes(gif::Build(r));
  for (const bool taken : {false, true}) {
    Session s;
    s.AddFile("new.gif", bytes);
    MachineSetup setup;
    setup.Gif89aAccepted = taken;
    // The capture holds the space back for the picture's end (a poll would type it).
    const Said said = RunSaying(s, "<Enter>" + s.Text("view") + " ", setup);
    const std::vector<std::string> expected =
        taken ? std::vector<std::string>{}
              : std::vector<std::string>{"pictora: a GIF89a file: pictora --gif89a shows it"};
    EXPECT_EQ(said.Lines, expected) << taken;
  }
}

TEST(LimitNotices, RowsDecodedFollowTheRowOrder) {
  const struct {
    bool Interlaced;
    int Height, Pass, Y, Rows;
  } cases[] = {
      {false, 10, 0, 0, 0},  {false, 10, 0, 7, 7}, {false, 10, 0, 12, 10}, {true, 10, 0, 0, 0},
      {true, 10, 0, 8, 1},   {true, 10, 1, 4, 2},  {true, 10, 2, 6, 4},    {true, 10, 3, 5, 7},
      {true, 10, 3, 11, 10}, {true, 3, 2, 2, 1},  // pass 1 has no rows
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowsDecoded(c.Interlaced, c.Height, c.Pass, c.Y), c.Rows)
        << c.Interlaced << " " << c.Height << " " << c.Pass << " " << c.Y;
}

}  // namespace
