// Public GIF87a files, pixel for pixel against giflib's decoding, and damaged files, each
// of which must be survived. The files stay in the shared corpus; absent, the tests skip.
#include <gtest/gtest.h>

#include "support/files.h"
#include "viewer/gif_builder.h"

namespace {

bool Viewable(const gif::Layout& l) { return l.Ok && l.MinCodeSize >= 2 && l.MinCodeSize <= 8; }

std::string Refusal(const picture::ViewResult& v) {
  for (auto it = v.Rows.rbegin(); it != v.Rows.rend(); ++it)
    if (it->find_first_not_of(' ') != std::string::npos) return it->substr(0, 51);
  return "";
}

class RealFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(RealFiles, ShowTheReferencePicture) {
  if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  const std::string bytes = ReadWholeFile(CorpusDir() / GetParam());
  const gif::Layout l = gif::Locate(bytes);
  gif::Options o;
  const picture::ViewResult v = picture::View(bytes, picture::YesAnswers(l, &o));
  ASSERT_EQ(v.ExitCode, 0);
  if (!Viewable(l)) {
    EXPECT_EQ(Refusal(v), "Not a GIF file, or header read error. Press any key");
    return;
  }
  const gif::Decoded d = gif::DecodeFirstImage(bytes, l);
  EXPECT_TRUE(picture::Matches(v.Shot, gif::Place(l, d, o), o.UseInterlace));
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFiles, ::testing::ValuesIn(CorpusFiles({"real"})),
                         [](const auto& info) { return CorpusTestName(info.param); });

// Every damaged file ends in a picture or a message, and the session goes on to its end.
class BadFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(BadFiles, AreSurvived) {
  if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  const std::string bytes = ReadWholeFile(CorpusDir() / GetParam());
  const gif::Layout l = gif::Locate(bytes);
  const picture::ViewResult v = picture::View(bytes, picture::YesAnswers(l));
  EXPECT_EQ(v.ExitCode, 0);
  if (!Viewable(l)) {
    EXPECT_EQ(Refusal(v), "Not a GIF file, or header read error. Press any key");
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadFiles, ::testing::ValuesIn(CorpusFiles({"bad"})),
                         [](const auto& info) { return CorpusTestName(info.param); });

}  // namespace
