// The row path against the plain per-pixel path (plain_path.h, the oracle): for every real and
// damaged file of the corpus, with the questions answered both ways, a stray key and Escape during
// decoding, both give the same exit code, the same captures, the same display whenever a front-end
// looks during decoding, and the same planes at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/files.h"
#include "viewer/gif_builder.h"
#include "viewer/plain_path.h"
#include "viewer/viewer.h"

namespace {

// A front-end that looks at the display now and then while the program polls the keyboard,
// as the window does when it presents: polls 1, 2, 3, 5, 8, ... (each half as far again).
struct Looker {
  bool Plain;
  void (*Inner)();
  uint64_t Polls, Next;
  std::vector<uint64_t> Seen;  // a hash of each look
} Look;

void LookingPoll() {
  if (Look.Inner) Look.Inner();
  if (++Look.Polls != Look.Next) return;
  Look.Next += Look.Next / 2 + 1;
  const DisplayFrame frame = QueryDisplay();
  std::vector<uint8_t> indices(size_t(DisplayWidth) * size_t(frame.Lines));
  ComposeDisplay(frame, indices.data());
  uint64_t hash = 1469598103934665603ull ^ uint64_t(frame.Lines) ^ (Look.Polls << 20);
  for (uint8_t v : indices) hash = (hash ^ v) * 1099511628211ull;
  Look.Seen.push_back(hash);
}

void LookingEntry() {
  Viewer.DecodeWith = Look.Plain ? plain::DecodeAndPlot : nullptr;
  Look.Inner = Host.PollInput;
  Host.PollInput = LookingPoll;
  ProgramEntry();
}

struct Outcome {
  int ExitCode;
  std::string Shot, Text;
  std::vector<uint64_t> Seen;
  std::vector<uint8_t> Planes;
};

Outcome RunOnce(const std::string& bytes, const std::string& keys, bool plain) {
  Session s;
  s.AddFile("pic.gif", bytes);
  Look = Looker{plain, nullptr, 0, 1, {}};
  Outcome o;
  o.ExitCode = s.Run("<Enter>" + keys + s.Shot("a") + s.Text("a") + " <F0>", "", {}, LookingEntry);
  o.Seen = Look.Seen;
  const uint8_t* planes = &Video.Planes[0][0][0];
  o.Planes.assign(planes, planes + sizeof Video.Planes);
  const std::filesystem::path shot = s.Shot("a").substr(6, s.Shot("a").size() - 7);
  const std::filesystem::path text = s.Text("a").substr(6, s.Text("a").size() - 7);
  o.Shot = ReadWholeFile(shot);
  o.Text = ReadWholeFile(text);
  return o;
}

class RowPath : public ::testing::TestWithParam<std::string> {};

TEST_P(RowPath, DrawsWhatThePlainPathDraws) {
  if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  const std::string bytes = ReadWholeFile(CorpusDir() / GetParam());
  const gif::Layout l = gif::Locate(bytes);
  // Yes to every question; then interlace declined and the picture halved, a wide one
  // left unsqueezed.
  std::string declined;
  if (l.Height > 225) declined += "ny";
  if (l.Width > 640) declined += "n";
  const std::string yes = picture::YesAnswers(l);
  // Keys typed during decoding are taken one at each poll: a stray key, then Escape a few
  // codes in and a long way in.
  const std::string scripts[] = {yes, declined, yes + "x", yes + "xxxxxxxx<Esc>",
                                 yes + std::string(300, 'x') + "<Esc>"};
  for (const std::string& keys : scripts) {
    SCOPED_TRACE("keys " + keys.substr(0, 16));
    const Outcome plain = RunOnce(bytes, keys, true);
    const Outcome rows = RunOnce(bytes, keys, false);
    EXPECT_EQ(rows.ExitCode, plain.ExitCode);
    EXPECT_FALSE(plain.Shot.empty());
    EXPECT_TRUE(rows.Shot == plain.Shot) << "captures differ";
    EXPECT_EQ(rows.Text, plain.Text);
    EXPECT_EQ(rows.Seen, plain.Seen) << "a look during decoding differs";
    EXPECT_TRUE(rows.Planes == plain.Planes) << "planes differ at the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RowPath, ::testing::ValuesIn(CorpusFiles({"real", "bad"})),
                         [](const auto& info) { return CorpusTestName(info.param); });

}  // namespace
