// The batch renderer: what it renders each picture into, the contact sheet, the summary
// and the exit status, its progress on a terminal.
#include "host/render.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/batch_run.h"
#include "support/files.h"
#include "viewer/session.h"

namespace fs = std::filesystem;

namespace {

// Runs the batch renderer on small sets of pictures in a scratch folder and checks its exit
// status, its summary, the files it writes and the captions of its contact sheet. SheetOf joins
// the pages of an output folder and FigureOf cuts one picture's entry out of them, so a test can
// ask what the sheet says about a name. The naming, folder walking, sharding and progress line are
// tested by calling their functions directly. One test also plays the same pictures through an
// interactive session and holds the batch's output against what that shows.
class RenderTest : public ::testing::Test {
 protected:
  // If no folder could be made, gtest skips the test body, so nothing is written through paths
  // built on an empty dir_.
  void SetUp() override {
    dir_ = MakeScratchFolder("pictora_render_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // pictora with args, its standard error not a terminal.
  BatchRun Render(const std::vector<std::string>& args) { return RunPictora(dir_, args, 120); }
  fs::path dir_;
};

// Every page of the contact sheet in OUTDIR, in order.
std::string SheetOf(const fs::path& out) {
  // Stops at the first number without a page and leaves index.html out; a test that wants the
  // index reads it separately.
  std::string pages;
  for (int page = 1; fs::exists(out / ("sheet-" + std::to_string(page) + ".html")); ++page)
    pages += ReadWholeFile(out / ("sheet-" + std::to_string(page) + ".html"));
  return pages;
}

// The <figure> of a host name in the contact sheet, or "" when it has none.
std::string FigureOf(const std::string& sheet, const std::string& hostName) {
  // The name must be given as the page prints it, with its control bytes already escaped. The
  // closing tag is part of the mark, so "a.gif" does not match a longer name that starts the same
  // way.
  const std::string mark = "<span class=\"name\">" + hostName + "</span>";
  const size_t at = sheet.find(mark);
  if (at == std::string::npos) return "";
  // The name lies inside its figure, so the search goes backwards from it to the nearest opening
  // tag. If two pictures share a name, the first one on the sheet is returned.
  const size_t start = sheet.rfind("<figure", at);
  return sheet.substr(start, sheet.find("</figure>", at) - start);
}

TEST(RenderNames, OutputNamesAreSafeAndDistinct) {
  const std::vector<std::string> files = {
      "/a/sunset.gif", "/b/sunset.gif", "/c/SUNSET.GIF", "x/my picture (1).gif", "index.gif",
      "a-4x3.gif",     "a.gif",         ".hidden.gif",   "../up/r\xc3\xa9.gif",  "noext",
  };
  // Case does not tell names apart, so SUNSET becomes the third sunset. "index" is kept for the
  // sheet. a.gif would also write a-4x3.png, which a-4x3.gif has already claimed as its exact
  // picture, so it becomes a-2. The two bytes of the accented letter turn into two underscores.
  const std::vector<std::string> expected = {
      "sunset", "sunset-2", "SUNSET-3", "my_picture__1_", "index-2", "a-4x3",
      "a-2",    "_.hidden", "r__",      "noext",
  };
  EXPECT_EQ(RenderOutputNames(files), expected);
}

TEST_F(RenderTest, InputsAreFilesAsGivenAndTheGifFilesOfFoldersWalkedWithTheirSubfolders) {
  // A folder whose own name ends in .gif must be walked into, not taken for a picture.
  fs::create_directories(dir_ / "pics" / "sub.gif" / "deeper");
  for (const char* name :
       {"b.gif", "A.GIF", "x.Gif", "notes.txt", "gif", ".gif", "sub.gif/deep.gif",
        "sub.gif/deeper/b.gif", "sub.gif/x y.gif", "sub.gif/x_y.gif"})
    std::ofstream(dir_ / "pics" / name) << "x";
  // Links are passed over: neither out of the folder nor round in it.
  fs::create_directories(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "far.gif") << "x";
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "pics" / "out");
  // A link to its own folder would make a walk that followed it go round without end.
  fs::create_directory_symlink(".", dir_ / "pics" / "SELF");
  fs::create_symlink(dir_ / "elsewhere" / "far.gif", dir_ / "pics" / "far.gif");
  const std::string pics = (dir_ / "pics").string();
  const std::string notes = (dir_ / "pics" / "notes.txt").string();
  struct Expected {
    std::string Path, Input, Folder, Output;
  };
  // A file given by name is taken whatever it is called and whether or not it exists: notes.txt is
  // listed, and no/such.gif stays so that its failure can be reported later. Its output is the
  // bare name, without the path. "x y" and "x_y" both turn into x_y, so the second gets -2.
  const std::vector<Expected> walked = {
      {pics + "/A.GIF", "A.GIF", pics, "A"},
      {pics + "/b.gif", "b.gif", pics, "b"},
      {pics + "/sub.gif/deep.gif", "sub.gif/deep.gif", pics, "sub.gif/deep"},
      {pics + "/sub.gif/deeper/b.gif", "sub.gif/deeper/b.gif", pics, "sub.gif/deeper/b"},
      {pics + "/sub.gif/x y.gif", "sub.gif/x y.gif", pics, "sub.gif/x_y"},
      {pics + "/sub.gif/x_y.gif", "sub.gif/x_y.gif", pics, "sub.gif/x_y-2"},
      {pics + "/x.Gif", "x.Gif", pics, "x"},
      {"no/such.gif", "no/such.gif", "", "such"},
      {notes, notes, "", "notes"},
  };
  // Without subfolders the four entries under sub.gif drop out, which leaves entries 0, 1 and 6 to
  // 8. The names of the rest do not change.
  const std::vector<Expected> flat = {
      walked[0], walked[1], walked[6], walked[7], walked[8],
  };
  for (bool recurse : {true, false}) {
    const std::vector<RenderItem> got = RenderItems({pics, "no/such.gif", notes}, recurse);
    const std::vector<Expected>& expected = recurse ? walked : flat;
    // Fatal on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(got.size(), expected.size()) << recurse;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Path, expected[i].Path) << i;
      EXPECT_EQ(got[i].Input, expected[i].Input) << i;
      EXPECT_EQ(got[i].Folder, expected[i].Folder) << i;
      EXPECT_EQ(got[i].Output, expected[i].Output) << i;
    }
  }
}

TEST(RenderNames, FoldersAndFilesOfTheTopShareItsNamesAndLeaveTheSheetsOwn) {
  const fs::path dir = fs::temp_directory_path() / ("pictora_names_" + std::to_string(getpid()));
  // A run that was stopped early may have left a folder under the same process id, and its files
  // would add items to the walk.
  fs::remove_all(dir);
  for (const char* folder :
       {"one/a", "one/index.html", "one/manifest.jsonl", "one/sheet-1.html", "two/a", "two/index"})
    fs::create_directories(dir / folder);
  for (const char* file :
       {"one/a/p.gif", "one/index.html/p.gif", "one/manifest.jsonl/p.gif", "one/sheet-1.html/p.gif",
        "two/a/p.gif", "two/index/p.gif", "two/index.gif", "two/a.gif"})
    std::ofstream(dir / file) << "x";
  std::vector<std::string> outputs;
  for (const RenderItem& item : RenderItems({(dir / "one").string(), (dir / "two").string()}, true))
    outputs.push_back(item.Output);
  // The folders named like the sheet's own files get -2, as a folder there would block index.html,
  // the manifest or a page. Folder a of the second tree gets -2 because the first tree has it, yet
  // a.gif keeps "a", since its files are a.png and a-4x3.png. A folder may be called index, but a
  // picture may not.
  const std::vector<std::string> expected = {
      "a/p",     "index.html-2/p", "manifest.jsonl-2/p", "sheet-1.html-2/p", "a-2/p", "a",
      "index/p", "index-2",
  };
  EXPECT_EQ(outputs, expected);
  fs::remove_all(dir);
}

TEST(RenderShards, TheSplitIsFixedAndEven) {
  // FNV-1a of the path: the same on every machine and every build.
  EXPECT_EQ(RenderShardOf("a/b/same.gif", 4), RenderShardOf("a/b/same.gif", 4));
  // An empty path leaves the hash at its starting value. Its remainder by 7 is 2, and shards count
  // from 1, so the answer is 3. A change to the hash would send pictures to other shards than
  // before.
  EXPECT_EQ(RenderShardOf("", 7), int(14695981039346656037ull % 7) + 1);
  size_t share[4] = {};
  for (int i = 0; i < 4000; ++i) ++share[RenderShardOf("pic" + std::to_string(i) + ".gif", 4) - 1];
  // An even split would be 1000 each, so a shard may fall short by up to a fifth.
  for (size_t n : share) EXPECT_GT(n, 800u);
  EXPECT_EQ(RenderShardOf("x", 1), 1);
}

TEST(RenderProgress, LineShowsCountBarRateAndTimeLeft) {
  const struct {
    size_t Done, Total;
    double Seconds;
    std::vector<std::string> Parts;
  } cases[] = {
      {0, 10, 0.0, {"0/10 [>", "--/s", "--:-- left"}},
      {5, 10, 2.0, {"5/10 [=", "2.5/s", "0:02 left"}},
      {10, 10, 4.0, {"10/10 [=====", "=] 2.5/s", "0:00 left"}},
      {1, 7300, 1.0, {"1/7300", "1.0/s", "2:01:39 left"}},
  };
  // The time left is the remaining count divided by the rate so far: 5 pictures at 2.5/s are 2
  // seconds, and 7299 at 1.0/s are 2:01:39. With nothing done there is no rate, so dashes stand in
  // both places.
  for (const auto& c : cases) {
    const std::string line = ProgressLine(c.Done, c.Total, c.Seconds, 60);
    // The line fills the width exactly, so one drawn over another leaves nothing of the old one
    // behind.
    EXPECT_EQ(line.size(), 60u) << line;
    for (const std::string& part : c.Parts) EXPECT_NE(line.find(part), std::string::npos) << line;
  }
}

// Each picture is rendered twice, by the batch with --answers and by a session driven with keys,
// and the two results must agree.
TEST_F(RenderTest, EachPictureIsWhatTheProgramShows) {
  // The headless keys that lead to each picture's end as --answers answers its questions.
  const struct {
    const char* File;
    const char* Answers;
    const char* Keys;  // after Enter on the list of that one picture
    // Lines of the exact display, 450 when interlaced and 225 otherwise. It is checked on the
    // session's shot first, so a wrong key sequence is not mistaken for a fault of the batch.
    int Lines;
  } cases[] = {
      {"sunset.gif", "", "", 225},        // 320 x 200: no question, doubled
      {"rings.gif", "", "<Enter>", 450},  // 640 x 480: interlace, by Enter
      {"rings.gif", "nn", "nn", 225},     // neither interlaced nor smashed: the top cut
      {"rings.gif", "ny", "ny", 225},     // smashed
      {"skyline.gif", "n", "n", 225},     // 800 wide, not squeezed
      {"skyline.gif", "yyy", "y", 225},   // the answers left over are not used
  };
  for (const auto& c : cases) {
    // The cases share one output folder and rings.gif comes up three times, so an old picture must
    // not stand in for one that was not made.
    fs::remove_all(dir_ / "out");
    const BatchRun run = Render({"--render", "out", "--answers=" + std::string(c.Answers),
                                 "--jobs=1", Samples() + "/" + c.File});
    ASSERT_EQ(run.ExitCode, 0) << c.File << " " << c.Answers << ": " << run.Out << run.Err;
    EXPECT_TRUE(run.Err.empty()) << run.Err;  // no progress bar off a terminal
    EXPECT_NE(run.Out.find("rendered 1, refused 0, failed 0 of 1 pictures"), std::string::npos)
        << run.Out;

    Session session;
    session.AddFile(c.File, ReadWholeFile(Samples() + "/" + c.File));
    // Enter opens the only picture in the list, the keys answer its questions, and then both the
    // exact display and the 4:3 view are saved before the session ends.
    session.Run(std::string("<Enter>") + c.Keys + session.Shot("exact") +
                "<view:" + (session.Folder() / ".." / "captures" / "view.png").string() + "><F0>");
    const std::string stem = fs::path(c.File).stem().string();
    const ScreenShot expected = session.Screen("exact");
    ASSERT_EQ(expected.Height, c.Lines) << c.File;
    // The batch's exact display, read back the same way.
    fs::copy_file(dir_ / "out" / (stem + ".png"),
                  session.Folder() / ".." / "captures" / "batch.png");
    const ScreenShot got = session.Screen("batch");
    EXPECT_EQ(got.Width, expected.Width) << c.File;
    // The exact display is compared pixel by pixel after both files went through the same reader,
    // while the 4:3 pictures below must match as files, byte for byte.
    EXPECT_TRUE(got.Pixels == expected.Pixels) << c.File << " " << c.Answers;
    EXPECT_TRUE(ReadWholeFile(dir_ / "out" / (stem + "-4x3.png")) ==
                ReadWholeFile(session.Folder() / ".." / "captures" / "view.png"))
        << c.File << " " << c.Answers << ": the 4:3 picture";
  }
}

TEST_F(RenderTest, TheWholeCorpusIsRenderedOrRefusedAndListed) {
  const fs::path corpus = CorpusDir();
  if (!fs::is_directory(corpus / "real") || !fs::is_directory(corpus / "bad"))
    GTEST_SKIP() << "no corpus at " << corpus;
  const BatchRun run = Render(
      {"--render", "out", "--jobs=4", (corpus / "real").string(), (corpus / "bad").string()});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  const std::string sheet = SheetOf(dir_ / "out");
  size_t pictures = 0, rendered = 0, refused = 0;
  for (const char* folder : {"real", "bad"}) {
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      const std::string name = entry.path().filename().string();
      // Tests for the lower-case extension alone, so the corpus must name its pictures that way
      // for the count to match the summary.
      if (entry.path().extension() != ".gif") continue;
      ++pictures;
      const std::string figure = FigureOf(sheet, name);
      ASSERT_FALSE(figure.empty()) << name << " is not on the contact sheet";
      if (figure.find("<figure class=\"rendered\"") == 0) {
        ++rendered;
        // Its size and colour count from the file, and both pictures beside the sheet.
        EXPECT_TRUE(std::regex_search(figure, std::regex(R"(\d+ x \d+, \d+ colours)"))) << figure;
        const std::regex image("src=\"([^\"]+-4x3\\.png)\"");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(figure, m, image)) << figure;
        EXPECT_TRUE(fs::exists(dir_ / "out" / m[1].str())) << m[1];
        // Eight is the length of "-4x3.png": cutting it from "a-4x3.png" leaves "a", whose exact
        // picture is a.png.
        const std::string exact = m[1].str().substr(0, m[1].str().size() - 8) + ".png";
        EXPECT_TRUE(fs::exists(dir_ / "out" / exact)) << exact;
      } else {
        // Refused with the program's own message, never failed.
        EXPECT_EQ(figure.find("<figure class=\"refused\""), 0u) << figure;
        EXPECT_NE(figure.find("refused: Not a GIF file, or header read error."), std::string::npos)
            << figure;
        EXPECT_NE(run.Out.find("refused " + entry.path().string() + ": "), std::string::npos)
            << name;
        ++refused;
      }
    }
  }
  // Without this, a corpus in which everything was refused would pass.
  EXPECT_GT(rendered, 0u);
  EXPECT_NE(
      run.Out.find("rendered " + std::to_string(rendered) + ", refused " + std::to_string(refused) +
                   ", failed 0 of " + std::to_string(pictures) + " pictures"),
      std::string::npos)
      << run.Out;
}

TEST_F(RenderTest, AFileThatCannotBeRenderedFailsTheBatchButNotTheOthers) {
  const BatchRun run = Render(
      {"--render", "out", Samples() + "/sunset.gif", "missing.gif", Samples() + "/plasma.gif"});
  // One failure makes the exit status 1, but the picture given after the missing file is still
  // rendered.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("failed missing.gif: no such file"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("rendered 2, refused 0, failed 1 of 3 pictures"), std::string::npos)
      << run.Out;
  const std::string sheet = SheetOf(dir_ / "out");
  EXPECT_NE(FigureOf(sheet, "missing.gif").find("failed: no such file"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "plasma-4x3.png"));
}

TEST_F(RenderTest, TheMachineIsSetUpAsTheOptionsSay) {
  // A GIF89a copy of a sample: refused with the hint, or shown with --gif89a.
  std::string bytes = ReadWholeFile(Samples() + "/sunset.gif");
  // Same length as the old signature, so nothing after it moves.
  bytes.replace(0, 6, "GIF89a");
  std::ofstream(dir_ / "new.gif", std::ios::binary) << bytes;
  const BatchRun refused = Render({"--render", "out", "new.gif"});
  // A refused picture is an answer, not an error, so the batch still ends with 0.
  EXPECT_EQ(refused.ExitCode, 0);
  const std::string figure = FigureOf(SheetOf(dir_ / "out"), "new.gif");
  EXPECT_NE(figure.find("refused: Not a GIF file"), std::string::npos) << figure;
  EXPECT_NE(figure.find("--gif89a shows it"), std::string::npos) << figure;
  const BatchRun shown = Render({"--render", "out", "--gif89a", "new.gif"});
  EXPECT_NE(shown.Out.find("rendered 1, refused 0"), std::string::npos) << shown.Out;
  // No interlaced display: a tall picture is asked to be smashed, and is.
  const BatchRun flat = Render({"--render", "flat", "--no-interlace", Samples() + "/rings.gif"});
  EXPECT_NE(flat.Out.find("rendered 1"), std::string::npos) << flat.Out;
  // The same picture takes 450 lines where interlace is allowed. Without it, the unanswered
  // question about smashing counts as a yes, and 225 lines remain.
  EXPECT_NE(FigureOf(SheetOf(dir_ / "flat"), "rings.gif").find("(640 x 225)"), std::string::npos);
}

TEST_F(RenderTest, ProgressGoesToStandardErrorOnATerminal) {
  // script gives the program a terminal and keeps what it wrote there.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  // Quoted twice: the inner quotes are for the shell that script starts, the outer ones hand it
  // that whole command as one argument. With -e script returns the program's exit status, so the
  // check below sees a failed batch.
  const std::string command =
      "cd " + ShellQuote(dir_.string()) + " && timeout 120 script -qec " +
      ShellQuote(ShellQuote(PICTORA_BINARY) + " --render out --jobs=2 " + ShellQuote(Samples())) +
      " typescript </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string seen = ReadWholeFile(dir_ / "typescript");
  // The carriage return before the count shows that the line is redrawn in place. Either form of
  // the rate will do, because how soon the first picture is done depends on the machine.
  EXPECT_TRUE(std::regex_search(seen, std::regex(R"(\r\d/5 \[[ =>]*\] (--|\d+\.\d)/s)"))) << seen;
  EXPECT_NE(seen.find("\r5/5 [====="), std::string::npos) << seen;
  EXPECT_NE(seen.find(" left"), std::string::npos) << seen;
  EXPECT_NE(seen.find("rendered 5, refused 0, failed 0 of 5 pictures"), std::string::npos) << seen;
}

TEST_F(RenderTest, OutputsAreMadeInTheOutputFolderNeverThroughALink) {
  // Links planted in a shared output folder under the names of the outputs.
  fs::create_directories(dir_ / "outside");
  // A folder cannot be replaced by a file the way a link can, so this picture has to fail while
  // sunset still succeeds.
  fs::create_directories(dir_ / "out" / "plasma.png");  // a folder in the way
  std::ofstream(dir_ / "outside" / "victim") << "keep";
  // One link points to a file that exists, which would be overwritten if it were followed. The
  // next two point to names that do not exist, which would be created.
  fs::create_symlink("../outside/victim", dir_ / "out" / "sunset.png");
  fs::create_symlink("../outside/made.png", dir_ / "out" / "sunset-4x3.png");
  fs::create_symlink("../outside/index.html", dir_ / "out" / "index.html");
  const BatchRun run =
      Render({"--render", "out", Samples() + "/sunset.gif", Samples() + "/plasma.gif"});
  EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
  EXPECT_EQ(ReadWholeFile(dir_ / "outside" / "victim"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "made.png"));
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "index.html"));
  // symlink_status looks at the entry itself and does not follow it, so this holds only if the
  // planted links were replaced by real files.
  for (const char* name : {"sunset.png", "sunset-4x3.png", "index.html"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "out" / name))) << name;
  EXPECT_NE(run.Out.find("failed " + Samples() +
                         "/plasma.gif: cannot write out/plasma.png: a folder has its name"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("rendered 1, refused 0, failed 1 of 2"), std::string::npos) << run.Out;
}

TEST_F(RenderTest, NamesArePrintedWithTheirControlBytesEscaped) {
  // A name that would set the terminal's title and clear its screen, refused as no GIF.
  const std::string hostile = "\x1b]2;owned\x07\x1b[2J\xff.gif";
  std::ofstream(dir_ / hostile) << "not a picture";
  fs::copy_file(Samples() + "/sunset.gif", dir_ / "sun\nset.gif");
  const BatchRun run = Render({"--render", "o\x1b[1mut", hostile, "sun\nset.gif"});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find('\x1b'), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("refused \\x1b]2;owned\\x07\\x1b[2J\\xff.gif: Not a GIF file"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("contact sheet: o\\x1b[1mut/index.html\n"), std::string::npos) << run.Out;
  const std::string sheet =
      ReadWholeFile(dir_ / "o\x1b[1mut" / "index.html") + SheetOf(dir_ / "o\x1b[1mut");
  // The cast matters: where char is signed, bytes above 127 are negative and would count as below
  // 32.
  for (const char c : sheet) EXPECT_TRUE(c == '\n' || uint8_t(c) >= 32) << int(c);
  EXPECT_NE(sheet.find("<span class=\"name\">\\x1b]2;owned\\x07\\x1b[2J\\xff.gif</span>"),
            std::string::npos);
  EXPECT_NE(sheet.find("<span class=\"name\">sun\\x0aset.gif</span>"), std::string::npos);
}

TEST_F(RenderTest, ASummaryThatCannotBeWrittenEndsWithOne) {
  // The first closes standard output before the program starts; the second opens a device on which
  // writes fail as if the disk were full.
  for (const char* out : {">&-", ">/dev/full"}) {
    const std::string command = "cd " + ShellQuote(dir_.string()) + " && timeout 120 " +
                                ShellQuote(PICTORA_BINARY) + " --render out " +
                                ShellQuote(Samples() + "/sunset.gif") + " </dev/null " + out +
                                " 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(ReadWholeFile(dir_ / "err.txt").find("cannot write the summary"), std::string::npos)
        << out;
    // The picture is there all the same: losing the summary changes the exit status, not the work.
    EXPECT_TRUE(fs::exists(dir_ / "out" / "sunset-4x3.png")) << out;
  }
}

TEST_F(RenderTest, AHugeFileIsNotCopiedWholeBeforeItIsRefused) {
  // 4 GiB of nothing, with files limited to 64 MB: a whole copy would fail the picture.
  { std::ofstream(dir_ / "huge.gif") << ""; }
  // Extends the empty file without writing data, so it takes next to no room on file systems with
  // sparse files. The cast comes before the shift because 4 << 30 does not fit a 32-bit int.
  fs::resize_file(dir_ / "huge.gif", uint64_t(4) << 30);
  const std::string command = "cd " + ShellQuote(dir_.string()) + " && ulimit -f 65536 && " +
                              "TMPDIR=" + ShellQuote(dir_.string()) + " timeout 120 " +
                              ShellQuote(PICTORA_BINARY) +
                              " --render out huge.gif </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  const std::string out = ReadWholeFile(dir_ / "out.txt");
  // The limit covers files the program writes, not those it reads, so refusing the picture
  // normally shows that no full copy was attempted.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << out << ReadWholeFile(dir_ / "err.txt");
  EXPECT_NE(out.find("refused huge.gif: Not a GIF file, or header read error."), std::string::npos)
      << out;
  EXPECT_NE(
      FigureOf(SheetOf(dir_ / "out"), "huge.gif").find("4&#8239;294&#8239;967&#8239;296 bytes"),
      std::string::npos);
}

TEST_F(RenderTest, AReusedWorkerRendersEachPictureAsAFreshOneWould) {
  // One worker for every picture, a failure among them (after which a fresh one takes
  // over): each output the same bytes as the picture rendered alone.
  const std::vector<std::string> names = {"rings.gif", "sunset.gif", "skyline.gif", "tiles16.gif",
                                          "plasma.gif"};
  std::vector<std::string> all = {"--render", "batch", "--jobs=1"};
  for (const std::string& name : names) {
    all.push_back(Samples() + "/" + name);
    // The missing file goes in the middle, so pictures are rendered both before and after the
    // failure, which makes six inputs in all.
    if (name == "sunset.gif") all.push_back("missing.gif");
  }
  const BatchRun batch = Render(all);
  EXPECT_NE(batch.Out.find("rendered 5, refused 0, failed 1 of 6"), std::string::npos) << batch.Out;
  for (const std::string& name : names) {
    const BatchRun alone = Render({"--render", "alone", Samples() + "/" + name});
    ASSERT_EQ(alone.ExitCode, 0) << alone.Out;
    const std::string stem = fs::path(name).stem().string();
    // A setting left over from an earlier picture, such as interlace from rings.gif, would show up
    // as a difference in one of these two files.
    for (const std::string& output : {stem + ".png", stem + "-4x3.png"})
      EXPECT_TRUE(ReadWholeFile(dir_ / "batch" / output) == ReadWholeFile(dir_ / "alone" / output))
          << output;
  }
}

}  // namespace
