// The reading half of a view and the view command: what the reading phase writes, files
// refused, colour tables and extensions, the memory blocks, the two endings, and the list
// and display after a view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "graphics/graphics.h"
#include "host/capture.h"
#include "platform/dos.h"
#include "platform/monitor.h"
#include "platform/video.h"
#include "viewer/gif_builder.h"
#include "viewer/gif_reader.h"
#include "viewer/viewer.h"

namespace {

using gif::Recipe;

const char kRefusal[] = "Not a GIF file, or header read error. Press any key";

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> TrimmedRows(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(Trimmed(r));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string Small(int globalBits = 4, uint16_t w = 40, uint16_t h = 30) {
  Recipe r;
  r.Width = w;
  r.Height = h;
  r.GlobalBits = globalBits;
  r.Global = gif::Palette(globalBits ? globalBits : 1);
  r.Pixels = gif::Pattern(w, h, globalBits ? globalBits : 1);
  return gif::Bytes(gif::Build(r));
}

TEST(ReadingText, LinesUpToTheQuestionsAndEchoes) {
  Session s;
  s.AddFile("pic.gif", Small(4, 40, 226));
  // A capture stands before each key meant for the bell, which the decoding's key test
  // would otherwise take.
  ASSERT_EQ(s.Run("<Enter>n" + s.Text("q") + "n" + s.Text("bell") + " <F0>"), 0);
  EXPECT_EQ(TrimmedRows(s.Rows("q")),
            (std::vector<std::string>{
                "Reading . . .", "Colors: 16", "Width: 40", "Height: 226",
                "Height of image is greater than 225 pixels.  Use interlace mode? [Y]  n",
                "Height of image is greater than 225 pixels.  Smash image? [Y]"}));
}

TEST(ReadingText, NoGlobalTableKeepsWidthOnTheColoursLine) {
  Session s;
  s.AddFile("pic.gif", Small(0, 641, 20));
  // An extended key as the answer is no; its second code is read, and dropped, by the
  // decoding's key test.
  ASSERT_EQ(s.Run("<Enter>" + s.Text("q") + "<F5>" + s.Text("bell") + " <F0>"), 0);
  const auto rows = TrimmedRows(s.Rows("q"));
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[1], "Colors: 2Width: 641");
  EXPECT_EQ(rows[3], "Width of image is greater than 640 pixels.  Squeeze image? [Y]");
}

// The reading phase byte for byte as the monitor is handed it: trailing spaces, where a
// line is ended and where not, and which question follows which answer.
void RecordingEntry() {
  Monitor.RecordOutput = true;
  ProgramEntry();
}

struct BytesCase {
  const char* Name;
  std::string File;
  std::string Answers;
  bool Interlace;
  std::string Want;  // from "Reading" on, through the view's last line of text
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.Name; }

std::vector<BytesCase> BytesCases() {
  Recipe wide;  // no global table; an extension before the image
  wide.Width = 700;
  wide.Height = 300;
  wide.GlobalBits = 0;
  wide.MinCodeSize = 2;
  wide.Extensions = {{0xFE, 'h', 'i'}};
  wide.Pixels = std::vector<uint8_t>(700u * 300u, 1);
  std::string stray = Small(0);
  stray[13] = '\0';  // no table: the separator follows the screen descriptor
  std::string gif89 = Small();
  gif89[4] = '9';
  const std::string ask = "Height of image is greater than 225 pixels.  ";
  const std::string squeeze = "Width of image is greater than 640 pixels.  Squeeze image? [Y]  ";
  const std::string refusal = "Not a GIF file, or header read error. Press any key \r\n";
  return {
      {"AllThreeQuestions", gif::Bytes(gif::Build(wide)), "nxq", true,
       "Reading . . . \r\nColors: 2Width: 700\r\nHeight: 300\r\n" + ask +
           "Use interlace mode? [Y]  n\r\n" + ask + "Smash image? [Y]  x\r\n" + squeeze +
           "q\r\nUnblocking\r\n"},
      {"NoInterlaceHardware", gif::Bytes(gif::Build(wide)), "<Enter><0x01>", false,
       "Reading . . . \r\nColors: 2Width: 700\r\nHeight: 300\r\n" + ask + "Smash image? [Y]  \r\n" +
           squeeze + "\r\nUnblocking\r\n"},
      {"InterlaceYesAsksNoSmash", Small(4, 40, 226), "Y", true,
       "Reading . . . \r\nColors: 16\r\nWidth: 40\r\nHeight: 226\r\n" + ask +
           "Use interlace mode? [Y]  Y\r\nUnblocking\r\n"},
      {"NoQuestions", Small(4, 640, 225), "", true,
       "Reading . . . \r\nColors: 16\r\nWidth: 640\r\nHeight: 225\r\nUnblocking\r\n"},
      {"WrongSignature", gif89, "", true, "Reading . . . \r\n" + refusal},
      {"RefusedWithTheColoursLineOpen", stray, "", true,
       "Reading . . . \r\nColors: 2\r\n" + refusal},
  };
}

class ReadingBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ReadingBytesTest, ExactlyAsWritten) {
  const BytesCase& c = GetParam();
  Session s;
  s.AddFile("pic.gif", c.File);
  MachineSetup setup;
  setup.InterlaceAvailable = c.Interlace;
  // The capture keeps the key for the bell (or the refusal) from the decoding's key test.
  ASSERT_EQ(s.Run("<Enter>" + c.Answers + s.Text("end") + " <F0>", "", setup, RecordingEntry), 0);
  const size_t at = Monitor.Recorded.find("Reading");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(Monitor.Recorded.substr(at, c.Want.size()), c.Want);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadingBytesTest, ::testing::ValuesIn(BytesCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Files that are no GIF87a picture, or end before their image data begin.
struct RefusedCase {
  const char* Name;
  std::string Bytes;
};

std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }

std::string WithCodeSize(const std::string& s, uint8_t size) {
  std::string out = s;
  out[gif::Locate(s).DataStart - 1] = char(size);
  return out;
}

std::vector<RefusedCase> RefusedCases() {
  const std::string base = Small();  // 13 header, 48 table, 10 descriptor, code size at 71
  std::string gif89 = base, lower = base, stray = base;
  gif89[4] = '9';
  lower[0] = 'g';
  stray.insert(61, 1, '\0');  // a zero where the image separator belongs
  return {
      {"Empty", ""},
      {"InsideSignature", Cut(base, 4)},
      {"Gif89a", gif89},
      {"LowerCaseSignature", lower},
      {"InsideScreenDescriptor", Cut(base, 11)},
      {"InsideGlobalTable", Cut(base, 40)},
      {"BeforeSeparator", Cut(base, 61)},
      {"InsideImageDescriptor", Cut(base, 66)},
      {"BeforeCodeSize", Cut(base, 71)},
      {"StraySeparator", stray},
      {"TrailerFirst", Cut(base, 61) + ";"},
      {"ExtensionPastTheEnd", Cut(base, 61) + "\x21\xFE\x40"
                                              "abc"},
      {"CodeSize1", WithCodeSize(base, 1)},
      {"CodeSize9", WithCodeSize(base, 9)},
      {"CodeSize255", WithCodeSize(base, 255)},
  };
}

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, RefusesWithTheMessageAndBackToTheList) {
  Session s;
  s.AddFile("pic.gif", GetParam().Bytes);
  ASSERT_EQ(s.Run(s.Text("before") + "<Enter>" + s.Text("msg") + " " + s.Text("after") + "<F0>"),
            0);
  const auto rows = TrimmedRows(s.Rows("msg"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), kRefusal);
  EXPECT_EQ(s.Rows("after"), s.Rows("before"));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedTest, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Refused, FileThatCannotBeOpened) {
  // A folder named like a picture is listed like a file, and no one can open it as one.
  Session s;
  s.AddFolder("pic.gif");
  ASSERT_EQ(s.Run("<Enter>" + s.Text("msg") + " <F0>"), 0);
  EXPECT_EQ(Trimmed(s.Rows("msg").at(0)), "Error opening file PIC.GIF. Press any key");
}

// Tables and extensions in front of the image.
TEST(Tables, LocalTableAndExtensionsBeforeTheImage) {
  Recipe r;
  r.Width = 48;
  r.Height = 20;
  r.GlobalBits = 4;
  r.Global = gif::Palette(4);
  r.LocalBits = 2;
  r.Local = {{255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}};
  r.Extensions = {{0xF9, 4, 0, 0, 0},                 // graphic control
                  {0xFE, 'h', 'i'},                   // comment
                  std::vector<uint8_t>(70001, 'x')};  // 70000 bytes: past the first record
  r.Extensions.back()[0] = 0xFE;
  r.Pixels = gif::Pattern(48, 20, 2);
  EXPECT_TRUE(picture::ShowsReference(gif::Bytes(gif::Build(r))));
}

// A file may grow while it is read: what stands before the image is bounded, so reading
// ends. 3,998,960 bytes of comments (15,440 of 259 bytes) pass; 4,102,560 are more than
// the 64 records allowed and are refused like any file that is no picture.
TEST(Tables, WhatStandsBeforeTheImageIsBounded) {
  for (const auto& [comments, refused] : {std::pair{15440, false}, std::pair{15840, true}}) {
    Recipe r;
    r.Width = 8;
    r.Height = 8;
    r.GlobalBits = 1;
    r.Global = gif::Palette(1);
    r.Pixels = gif::Pattern(8, 8, 1);
    std::vector<uint8_t> comment(256, 'x');
    comment[0] = 0xFE;
    r.Extensions.assign(size_t(comments), comment);
    Session s;
    s.AddFile("pic.gif", gif::Bytes(gif::Build(r)));
    ASSERT_EQ(s.Run("<Enter>" + s.Text("msg") + " <F0>"), 0);
    bool saw = false;
    for (const std::string& row : s.Rows("msg")) saw = saw || row.find(kRefusal) == 0;
    EXPECT_EQ(saw, refused) << comments << " comments";
  }
}

TEST(Tables, ColoursStayForAPictureWithoutTables) {
  Recipe a;
  a.Width = a.Height = 16;
  a.GlobalBits = 3;
  a.Global = gif::Palette(3);
  a.LocalBits = 1;
  a.Local = {{255, 255, 255}, {255, 0, 0}};
  a.Pixels = gif::Pattern(16, 16, 1);
  Recipe b = a;
  b.GlobalBits = 0;
  b.LocalBits = 0;
  b.MinCodeSize = 3;
  b.Pixels = gif::Pattern(16, 16, 3);
  const std::string bBytes = gif::Bytes(gif::Build(b));
  Session s;
  s.AddFile("a.gif", gif::Bytes(gif::Build(a)));
  s.AddFile("b.gif", bBytes);
  ASSERT_EQ(s.Run("<Enter>" + s.Text("a") + " <Right><Enter>" + s.Shot("b") + " <F0>"), 0);
  gif::Layout l = gif::Locate(bBytes);
  const uint8_t kept[8] = {7, 2, 2, 3, 4, 5, 6, 7};  // a's local table over a's global one
  std::copy(kept, kept + 8, l.Colors);
  gif::Options o;
  o.DoubleWidth = true;
  EXPECT_TRUE(
      picture::Matches(s.Screen("b"), gif::Place(l, gif::DecodeFirstImage(bBytes, l), o), false));
}

TEST(Tables, MapColorThreshold) {
  struct Case {
    uint8_t R, G, B, Want;
  };
  const Case cases[] = {{200, 100, 50, 2}, {128, 128, 128, 7}, {127, 255, 127, 4},
                        {0, 0, 255, 1},    {255, 0, 255, 3},   {127, 127, 127, 0}};
  for (const Case& c : cases) EXPECT_EQ(MapColor(c.R, c.G, c.B), c.Want);
}

// Memory: LargestFreeBlock the same before and after a view, whichever way it ends.
struct MemoryProbe {
  uint32_t Before = 0, After = 0;
};
MemoryProbe gProbe;

void ProbeEntry() {
  InitConsole();
  OpenGraphics();
  LineCursor();
  RefreshFileList();
  gProbe.Before = LargestFreeBlock();
  ViewFile();
  gProbe.After = LargestFreeBlock();
}

std::string Noisy(uint16_t h) {
  Recipe r;
  r.Width = 400;
  r.Height = h;
  r.GlobalBits = 8;
  r.Global = gif::Palette(8);
  r.Pixels = gif::Noise(400, h, 8, 3);
  return gif::Bytes(gif::Build(r));
}

struct MemoryCase {
  const char* Name;
  std::string Bytes;
  std::string Keys;
};

std::vector<MemoryCase> MemoryCases() {
  const std::string small = Small();
  return {
      // "%" is a capture, so that the key after it is the one the bell waits for.
      {"Shown", small, "% "},
      {"Refused", Cut(small, 40), " "},
      {"Escape", small, "<0x1B>"},
      {"DataCut", Cut(small, small.size() - 40), "% "},
      {"TwoBlocks", Noisy(150), "% "},        // about 80000 data bytes
      {"BeyondTheStore", Noisy(300), "y% "},  // about 160000
  };
}

class MemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryTest, AllGivenBack) {
  Session s;
  s.AddFile("pic.gif", GetParam().Bytes);
  gProbe = {};
  std::string keys = GetParam().Keys;
  if (const size_t at = keys.find('%'); at != std::string::npos)
    keys.replace(at, 1, s.Text("bell"));
  ASSERT_EQ(s.Run(keys, "", {}, ProbeEntry), 0);
  EXPECT_GT(gProbe.Before, 3u * BufferSize);
  EXPECT_EQ(gProbe.After, gProbe.Before);
}

INSTANTIATE_TEST_SUITE_P(Views, MemoryTest, ::testing::ValuesIn(MemoryCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Memory, ThreeBlocksAreEnoughAndNeeded) {
  const std::string bytes = Noisy(150);  // the second block is needed
  for (uint32_t kib : {190u, 187u}) {
    Session s;
    s.AddFile("pic.gif", bytes);
    MachineSetup setup;
    setup.MemoryKiB = kib;
    gProbe = {};
    EXPECT_EQ(s.Run(s.Text("bell") + " ", "", setup, ProbeEntry), 0);
    // 190 KiB hold the three blocks, 187 KiB only two.
    ASSERT_EQ(gProbe.Before >= 3u * BufferSize, kib == 190u) << gProbe.Before;
    if (kib == 190u) {
      EXPECT_EQ(gProbe.After, gProbe.Before) << kib;
    } else {
      // The program ended while gathering the data, with the message on the screen.
      EXPECT_NE(CaptureText().find("Insufficient memory available!"), std::string::npos) << kib;
    }
  }
}

// Too little memory for the first block: the message stands at the start of a line, not
// behind the highlighted name where the cursor was.
TEST(Memory, NoRoomForTheFirstBlockIsReportedOnItsOwnLine) {
  Session s;
  s.AddFile("pic.gif", Small());
  MachineSetup setup;
  setup.MemoryKiB = 64;
  EXPECT_EQ(s.Run("<Enter>", "", setup), 0);
  int found = 0;
  for (const std::string& row : Session::ScreenRows()) {
    if (row.find("Insufficient memory available!") == std::string::npos) continue;
    ++found;
    EXPECT_EQ(row.rfind("Insufficient memory available!", 0), 0u) << row;
  }
  EXPECT_EQ(found, 1);
}

// The endings and the view command.
TEST(Endings, EndCodeRingsAndWaitsForOneKey) {
  Session s;
  s.AddFile("pic.gif", Small());
  // The key after the picture is taken by the view, so "x" never reaches the list.
  ASSERT_EQ(s.Run(s.Text("list") + "<Enter>" + s.Text("bell") + "x" + s.Text("after") + "<F0>"), 0);
  EXPECT_EQ(s.Rows("after"), s.Rows("list"));
}

TEST(Endings, EscapeEndsAtOnceAndOtherKeysAreLost) {
  Session s;
  s.AddFile("pic.gif", Noisy(150));
  // "a" is read and dropped during decoding; no key is waited for after Escape.
  ASSERT_EQ(s.Run(s.Text("list") + "<Enter>a<0x1B>" + s.Text("after") + "<F0>"), 0);
  EXPECT_EQ(s.Rows("after"), s.Rows("list"));
}

TEST(Endings, UserBreakDuringDecodingEndsTheProgram) {
  Session s;
  s.AddFile("pic.gif", Noisy(150));
  // The break is read by the decoder's key test; the handler ends the program there.
  EXPECT_EQ(s.Run("<Enter><Ctrl-C>"), 35);
  bool reported = false;
  for (const std::string& row : Session::ScreenRows())
    reported |= row.find("User-break, program aborted.") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST(ViewCommand, InterlacedViewLeavesTheNormalDisplayAndBothFieldsClear) {
  Session s;
  s.AddFile("pic.gif", Small(4, 100, 300));
  ASSERT_EQ(s.Run(s.Text("list") + "<Enter>y" + s.Shot("pic") + " " + s.Shot("after") +
                  s.Text("after") + "<F0>"),
            0);
  EXPECT_EQ(s.Screen("pic").Height, 450);
  EXPECT_EQ(s.Screen("after").Height, 225);
  EXPECT_EQ(s.Rows("after"), s.Rows("list"));
  EXPECT_FALSE(VideoInterlaced());
}

TEST(ViewCommand, EnterOnAnEmptyListDoesNothing) {
  Session s;
  ASSERT_EQ(s.Run(s.Text("list") + "<Enter>" + s.Text("after") + "<F0>"), 0);
  EXPECT_EQ(s.Rows("after"), s.Rows("list"));
}

}  // namespace
