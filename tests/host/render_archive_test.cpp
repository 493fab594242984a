// The batch renderer over a whole archive: the tree mirrored under OUTDIR, the manifest, the
// paged contact sheet, --resume after kills, shards merged by --render-index, and what the
// contact sheet's captions say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "host/render.h"
#include "host/render_manifest.h"
#include "host/render_sheet.h"
#include "support/batch_run.h"
#include "support/files.h"
#include "viewer/gif_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs the built pictora program as a child process in a scratch folder made for the test, then
// judges it by what it left on disk: manifest lines, sheet pages and pictures. The free functions
// below turn an output folder into plain values, so a run that was killed, resumed or split into
// shards can be compared with one uninterrupted run of the same tree. Order matters there: render
// first, merge with --render-index where shards made no sheet, then read. Two tests go without the
// program and call the manifest and sheet functions directly.
class RenderArchiveTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body. With an empty dir_ the paths built from
  // it would be relative, and the test would write into whatever folder it was started from.
  void SetUp() override {
    dir_ = MakeScratchFolder("pictora_archive_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A shell command in the scratch folder; its exit status.
  int Shell(const std::string& command) {
    // The folder is quoted here but the command goes to the shell as it stands, so callers quote
    // their own paths. A command ended by a signal has no exit status and gives -1, which equals
    // none of the codes the tests look for.
    const int status = std::system(("cd " + ShellQuote(dir_.string()) + " && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  BatchRun Render(const std::vector<std::string>& args) { return RunPictora(dir_, args, 300); }

  // count generated pictures under dir_/name, per to a folder.
  void MakeTree(const std::string& name, int count, int per) {
    // The name reaches the shell unquoted, so it must be a plain word such as "pics". The script's
    // folder is quoted because a source tree may lie under a path with spaces.
    ASSERT_EQ(Shell("python3 " +
                    ShellQuote(std::string(PICTORA_SOURCE_DIR) + "/tests/host/make_gif_tree.py") +
                    " " + name + " " + std::to_string(count) + " " + std::to_string(per)),
              0);
  }

  // The parent folders come first because an ofstream makes none. An existing file is replaced,
  // which is how a test changes a picture between two runs, and the temporary stream closes at the
  // end of its statement, so the bytes are written before the program starts.
  void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories((dir_ / path).parent_path());
    std::ofstream(dir_ / path, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// A picture of one colour, width x height.
std::string OneColour(uint16_t width, uint16_t height, gif::Rgb colour) {
  // Both entries of the colour table get the same colour, so the file declares two colours while a
  // display of it can show one. The caption test needs that difference.
  gif::Recipe r;
  r.Width = width;
  r.Height = height;
  r.GlobalBits = 1;
  r.Global = {colour, colour};
  // Widened before multiplying: two uint16_t values are multiplied as int, and 65535 x 65535 =
  // 4294836225 is past what a 32-bit int holds.
  r.Pixels.assign(size_t(width) * height, 0);
  return gif::Bytes(gif::Build(r));
}

// A last line without its newline counts too: "a\nb" gives two lines, "a\n" gives one and empty
// text none. A count taken while a run is still writing can therefore include a half-written line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of the manifests of a folder, sorted: a run's record, order aside.
std::vector<std::string> ManifestLines(const fs::path& out) {
  // Parallel jobs may finish in another order from run to run, and shards spread their lines over
  // several manifests, so the lines are pooled and sorted before two runs are compared. Repeats
  // are kept, so a picture recorded twice still shows up as a difference.
  std::vector<std::string> all;
  for (const std::string& name : ManifestsIn(out.string()))
    for (const std::string& line : Lines(ReadWholeFile(out / name))) all.push_back(line);
  std::sort(all.begin(), all.end());
  return all;
}

// Every file under a folder but the manifests and hidden temporaries, with its bytes.
std::map<std::string, std::string> Files(const fs::path& out) {
  // Keys are paths relative to the folder, so two output folders with different names can be
  // equal. The index and the sheet pages are kept in the map, so comparing two runs compares their
  // contact sheets byte for byte as well.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    // Manifests are left out because shards name and split them differently from a single run;
    // ManifestLines compares those by content.
    if (!e.is_regular_file() || name[0] == '.' || IsManifestName(name)) continue;
    files[fs::relative(e.path(), out).string()] = ReadWholeFile(e.path());
  }
  return files;
}

// The <figure>s of every page, by alt name and folder.
std::vector<std::string> Figures(const fs::path& out) {
  // Pages are read from sheet-1 upwards until a number is absent, so the figures come in page
  // order. Each piece runs from its "<figure" up to, but without, the closing tag, and the search
  // then goes on one character further to find the next.
  std::vector<std::string> figures;
  for (int page = 1; fs::exists(out / ("sheet-" + std::to_string(page) + ".html")); ++page) {
    const std::string html = ReadWholeFile(out / ("sheet-" + std::to_string(page) + ".html"));
    for (size_t at = html.find("<figure"); at != std::string::npos;
         at = html.find("<figure", at + 1))
      figures.push_back(html.substr(at, html.find("</figure>", at) - at));
  }
  return figures;
}

// Two files called same.gif in different folders must not collide, and every kind of outcome must
// leave a line: rendered, refused and failed.
TEST_F(RenderArchiveTest, OutputsMirrorTheTreeAndEachPictureHasAManifestLine) {
  const std::string sunset = ReadWholeFile(Samples() + "/sunset.gif");
  Write("pics/same.gif", sunset);
  Write("pics/a/b/same.gif", sunset);
  Write("pics/a/b/tiles.gif", ReadWholeFile(Samples() + "/tiles16.gif"));
  std::string newer = sunset;
  // The signature is swapped for one of the same length, so the rest of the file stays byte for
  // byte the sample and the version alone causes the refusal.
  newer.replace(0, 6, "GIF89a");
  Write("pics/a/new.gif", newer);
  Write("pics/a/notes.txt", "not a picture");
  const BatchRun run = Render({"--render", "out", "--jobs=2", "pics", "missing.gif"});
  EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;  // the missing one failed
  for (const char* output : {"same.png", "same-4x3.png", "a/b/same.png", "a/b/same-4x3.png",
                             "a/b/tiles.png", "a/new.png"})
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / output)) << output;
  // Compared inside EXPECT_TRUE so that a failure does not print two whole PNG files; the other
  // picture comparisons do the same.
  EXPECT_TRUE(ReadWholeFile(dir_ / "out" / "same.png") == ReadWholeFile(dir_ / "out/a/b/same.png"));

  std::map<std::string, nlohmann::json> lines;
  for (const std::string& line : Lines(ReadWholeFile(dir_ / "out" / "manifest.jsonl"))) {
    const nlohmann::json j = nlohmann::json::parse(line);  // throws on anything not JSON
    lines[j.at("input").get<std::string>()] = j;
  }
  // Three pictures rendered, one refused and one missing make five. notes.txt gets no line, since
  // a folder gives its .gif files alone.
  ASSERT_EQ(lines.size(), 5u);
  const nlohmann::json& deep = lines["a/b/same.gif"];
  EXPECT_EQ(deep["folder"], "pics");
  EXPECT_EQ(deep["bytes"], sunset.size());
  EXPECT_EQ(deep["sha256"], "367048a32faba39d36d5ec62867136030550cbd976b0eac881cba7b70f20a3a6");
  EXPECT_EQ(deep["outcome"], "rendered");
  EXPECT_EQ(deep["message"], "");
  EXPECT_EQ(deep["width"], 320);
  EXPECT_EQ(deep["height"], 200);
  EXPECT_EQ(deep["colours"], 256);
  // This counts lines of the display, not of the picture: 200 lines of picture are shown on a
  // display of 225.
  EXPECT_EQ(deep["lines"], 225);
  EXPECT_EQ(deep["output"], "a/b/same");
  ASSERT_EQ(deep["outputs"].size(), 2u);
  // The sizes in the manifest are checked against the files on disk, so a line cannot describe an
  // output that was cut short.
  for (const auto& o : deep["outputs"])
    EXPECT_EQ(o["bytes"], fs::file_size(dir_ / "out" / o["name"].get<std::string>())) << o;
  EXPECT_EQ(deep["outputs"][0]["name"], "a/b/same.png");
  EXPECT_EQ(deep["outputs"][1]["name"], "a/b/same-4x3.png");

  const nlohmann::json& refused = lines["a/new.gif"];
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(refused["message"], "Not a GIF file, or header read error.");
  EXPECT_EQ(refused["notices"],
            nlohmann::json::array({"a GIF89a file: pictora --gif89a shows it"}));

  const nlohmann::json& missing = lines["missing.gif"];
  EXPECT_EQ(missing["outcome"], "failed");
  EXPECT_EQ(missing["message"], "no such file");
  EXPECT_EQ(missing["folder"], "");
  // There was no file to read, so the line carries an empty hash and no outputs, but it still has
  // these fields for a reader to find.
  EXPECT_EQ(missing["sha256"], "");
  EXPECT_TRUE(missing["outputs"].empty());

  // --no-recurse: the folder's own picture and the file given.
  const BatchRun flat = Render({"--render", "flat", "--no-recurse", "pics", "missing.gif"});
  EXPECT_EQ(Lines(ReadWholeFile(dir_ / "flat" / "manifest.jsonl")).size(), 2u) << flat.Out;
  EXPECT_FALSE(fs::exists(dir_ / "flat" / "a"));
}

// Checks the round trip of one manifest line and what a reader makes of a manifest whose last
// write was interrupted.
TEST(RenderManifest, ACutLineIsNoLineAndLinesComeBackAsWritten) {
  RenderResult r;
  r.Relative = "a/caf\xc3\xa9 \"x\".gif";
  r.Folder = "pics";
  r.Output = "a/caf__x_";
  r.Status = RenderStatus::Refused;
  r.Message = "Not a GIF file, or header read error.";
  r.Notes = {"one", "two"};
  // Larger than 4294967295, so a size squeezed into 32 bits anywhere on the way would come back
  // different.
  r.FileBytes = 12345678901ull;
  r.Outputs = {{"a/caf__x_.png", 1}, {"a/caf__x_-4x3.png", 2}};
  const std::string line = ManifestLine(r);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  RenderResult back;
  ASSERT_TRUE(ParseManifestLine(line, back));
  EXPECT_EQ(back.Relative, r.Relative);
  // HostName was not set in r. Reading a line derives it from the last part of the path, here what
  // follows "a/".
  EXPECT_EQ(back.HostName, "caf\xc3\xa9 \"x\".gif");
  EXPECT_EQ(back.Notes, r.Notes);
  EXPECT_EQ(back.FileBytes, r.FileBytes);
  EXPECT_EQ(back.Outputs.size(), 2u);
  // Each proper prefix is tried, from the empty string to the line without its last character. A
  // kill can stop a write at any byte, and a prefix taken for a line would pass as a finished
  // picture.
  for (size_t cut = 0; cut < line.size(); ++cut)
    EXPECT_FALSE(ParseManifestLine(line.substr(0, cut), back)) << cut;
  // A name that is not UTF-8 still gives a line, its bad byte as the host prints it.
  r.Relative = "bad\xff\x1b.gif";
  ASSERT_TRUE(ParseManifestLine(ManifestLine(r), back));
  // The byte 0xff becomes the four characters \xff, while the escape byte 0x1b is valid UTF-8 and
  // comes back as itself. Making it printable is left to whoever shows the name.
  EXPECT_EQ(back.Relative, "bad\\xff\x1b.gif");

  const fs::path file =
      fs::temp_directory_path() / ("pictora_manifest_" + std::to_string(getpid()));
  // Two whole lines and a 40-byte stump without a newline. The reader must report the first two
  // and pass over the stump.
  std::ofstream(file, std::ios::binary) << line << "\n" << line << "\n" << line.substr(0, 40);
  std::vector<uint64_t> offsets;
  EXPECT_TRUE(ReadManifestLines(file.string(), [&](const std::string& got, uint64_t offset) {
    EXPECT_EQ(got, line);
    offsets.push_back(offset);
  }));
  // Offsets count bytes from the start of the file: the second line starts after the first one and
  // its newline, hence the + 1.
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, line.size() + 1}));
  fs::remove(file);
}

TEST_F(RenderArchiveTest, TheSheetIsPagedFromTheManifestsAndKeepsNoStalePage) {
  // 1,201 lines of two shards' manifests, one picture in both (the later line wins).
  fs::create_directories(dir_ / "out");
  std::ofstream one(dir_ / "out" / "manifest-1-of-2.jsonl"),
      two(dir_ / "out" / "manifest-2-of-2.jsonl");
  for (int i = 0; i < 1201; ++i) {
    RenderResult r;
    r.Relative = "p" + std::to_string(i) + ".gif";
    r.Output = "d" + std::to_string(i / 100) + "/p" + std::to_string(i);
    // Picture 7 is odd, so its failed line goes to the first manifest. The rendered line written
    // below for the same output goes to the second, and the totals show which of them counted.
    r.Status = i == 7 ? RenderStatus::Failed : RenderStatus::Rendered;
    r.Lines = 225;
    (i % 2 ? one : two) << ManifestLine(r) << "\n";
  }
  RenderResult again;
  again.Relative = "p7.gif";
  again.Output = "d0/p7";
  again.Status = RenderStatus::Rendered;
  again.Lines = 225;
  // The tail has no newline, as after a kill in the middle of a write, and must not add a picture.
  two << ManifestLine(again) << "\n"
      << "{\"cut";
  // The streams are closed before the program runs; lines still in their buffers would not be in
  // the files it reads.
  one.close();
  two.close();
  // Two files with names like a page's: sheet-9.html has a page number and must go, since only
  // three pages are made now, while sheet-notes.html has none and must stay.
  std::ofstream(dir_ / "out" / "sheet-9.html") << "left from before";
  std::ofstream(dir_ / "out" / "sheet-notes.html") << "not a page";

  const BatchRun run = Render({"--render-index", "out"});
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("1201 pictures from 2 manifests"), std::string::npos) << run.Out;
  const std::string index = ReadWholeFile(dir_ / "out" / "index.html");
  EXPECT_NE(
      index.find("1&#8239;201 pictures: 1&#8239;201 rendered, 0 refused, 0 failed, on 3 pages"),
      std::string::npos)
      << index;
  for (const char* page : {"sheet-1.html", "sheet-2.html", "sheet-3.html"})
    EXPECT_NE(index.find(std::string("href=\"") + page), std::string::npos) << page;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "sheet-4.html"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "sheet-9.html"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "sheet-notes.html"));
  const std::vector<std::string> figures = Figures(dir_ / "out");
  ASSERT_EQ(figures.size(), 1201u);
  // In output-name order, folder by folder, each thumbnail lazy.
  std::vector<std::string> sources;
  for (const std::string& f : figures) {
    EXPECT_NE(f.find("loading=\"lazy\""), std::string::npos) << f;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(f, m, std::regex("src=\"([^\"]+)-4x3.png\""))) << f;
    sources.push_back(m[1]);
  }
  // Names are ordered as text, not as numbers: d10, d11 and d12 come before d2, so the last figure
  // is from d9, which holds pictures 900 to 999, and not from d12.
  EXPECT_TRUE(std::is_sorted(sources.begin(), sources.end(), RenderOutputBefore));
  EXPECT_EQ(sources.front(), "d0/p0");
  EXPECT_EQ(sources.back(), "d9/p999");
  // The picture with two lines is shown once.
  EXPECT_EQ(std::count(sources.begin(), sources.end(), "d0/p7"), 1);
  const std::string first = ReadWholeFile(dir_ / "out" / "sheet-1.html");
  EXPECT_NE(first.find("next page"), std::string::npos);
  EXPECT_EQ(first.find("previous page"), std::string::npos);
}

TEST_F(RenderArchiveTest, TheSheetIsTheSameWhateverRunsItsIndexIsSortedIn) {
  // 2,600 pictures in a scrambled order over two manifests, a tenth of them twice (the
  // later line wins), names of every length; the index sorted in one run, in a few, and in
  // dozens merged three at a time over several rounds: the same pages, each the page made
  // of the pictures sorted here.
  fs::create_directories(dir_ / "out");
  std::ofstream one(dir_ / "out" / "manifest-1-of-2.jsonl"),
      two(dir_ / "out" / "manifest-2-of-2.jsonl");
  std::map<std::string, RenderResult> last;
  for (int n = 0; n < 2860; ++n) {
    // 7919 shares no factor with 2600, so the first 2600 steps reach every number once, out of
    // order: 0, 119, 238 and so on. The 260 steps after them repeat 0, 10, 20 up to 2590.
    const int i = n < 2600 ? int(uint32_t(n) * 7919u % 2600u) : (n - 2600) * 10;
    RenderResult r;
    r.Relative = "p" + std::to_string(i) + ".gif";
    // The run of x varies the length from 0 to 39. Picture 45 becomes d6/xxxxxp45, since 45 % 13
    // is 6 and 45 % 40 is 5.
    r.Output = "d" + std::to_string(i % 13) + "/" + std::string(size_t(i % 40), 'x') + "p" +
               std::to_string(i);
    r.Status = RenderStatus(n % 3);
    r.Message = n < 2600 ? "first" : "again";
    r.Lines = 225;
    (n < 1300 ? one : two) << ManifestLine(r) << "\n";
    // A later line overwrites the earlier record of the same output, which is the rule the sheet
    // must follow. The record goes through a line and back so that it holds just what a manifest
    // reader would get.
    ASSERT_TRUE(ParseManifestLine(ManifestLine(r), last[r.Output]));
  }
  one.close();
  two.close();
  std::vector<RenderResult> sorted;
  for (auto& [name, r] : last) sorted.push_back(r);
  // The map is in plain string order, so the records are sorted again by the comparison the sheet
  // is checked against.
  std::sort(sorted.begin(), sorted.end(), [](const RenderResult& a, const RenderResult& b) {
    return RenderOutputBefore(a.Output, b.Output);
  });
  const std::string dir = (dir_ / "out").string();
  std::string first;
  for (const SheetIndexSizes sizes :
       {SheetIndexSizes{}, SheetIndexSizes{40 << 10, 16}, SheetIndexSizes{1 << 10, 3}}) {
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t pictures = 0;
    std::string error;
    ASSERT_TRUE(WriteContactSheet(folder, dir, ManifestsIn(dir), &pictures, &error, sizes))
        << error;
    close(folder);
    EXPECT_EQ(pictures, 2600u);
    std::string all = ReadWholeFile(dir_ / "out" / "index.html");
    // 2600 pictures fill six pages only while SheetPageSize is from 434 to 519; changing it
    // outside that range means changing the 6 here and the 7 below.
    for (size_t page = 1; page <= 6; ++page) {
      const std::string html =
          ReadWholeFile(dir_ / "out" / ("sheet-" + std::to_string(page) + ".html"));
      // The end is clipped to the number of pictures, because the sixth page is not full and an
      // unclipped end would run past the vector.
      const std::vector<RenderResult> slice(
          sorted.begin() + std::ptrdiff_t((page - 1) * SheetPageSize),
          sorted.begin() + std::ptrdiff_t(std::min(sorted.size(), page * SheetPageSize)));
      EXPECT_TRUE(html == SheetPageHtml(slice, page, 6, false)) << sizes.RunBytes << " " << page;
      all += html;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out" / "sheet-7.html"));
    // The first round's pages become the reference for the two rounds that follow, index.html
    // included.
    if (first.empty()) first = all;
    EXPECT_TRUE(all == first) << sizes.RunBytes;
  }
  // Nothing of the index is left in the folder.
  for (const auto& e : fs::directory_iterator(dir_ / "out"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(RenderArchiveTest, CaptionsNameTheFolderAndTheColoursOfThePicturesPlace) {
  // Red on the blue display: the picture's one colour, not the margin's blue too.
  const std::string red = OneColour(100, 50, {255, 0, 0});
  Write("pics/a/same.gif", red);
  Write("pics/b/same.gif", red);
  Write("pics/top.gif", ReadWholeFile(Samples() + "/sunset.gif"));
  ASSERT_EQ(Render({"--render", "out", "pics"}).ExitCode, 0);
  std::vector<std::string> figures = Figures(dir_ / "out");
  // The figures come in output order: a/same, b/same, top. The indexes below rely on it.
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_NE(
      figures[0].find("<span class=\"name\">same.gif</span> <span class=\"folder\">in a</span>"),
      std::string::npos)
      << figures[0];
  EXPECT_NE(figures[1].find("<span class=\"folder\">in b</span>"), std::string::npos) << figures[1];
  for (int i : {0, 1})
    EXPECT_NE(figures[size_t(i)].find("2 colours (1 on the display)"), std::string::npos)
        << figures[size_t(i)];
  // Thousands apart by a space that never breaks.
  EXPECT_NE(figures[2].find("13&#8239;937 bytes"), std::string::npos) << figures[2];
  // A picture directly in the one folder given has no folder to name, so its caption leaves the
  // span out.
  EXPECT_EQ(figures[2].find("<span class=\"folder\">"), std::string::npos) << figures[2];

  // Two FOLDERs given: each caption names the one it came from.
  ASSERT_EQ(Render({"--render", "two", "pics/a", "pics/b"}).ExitCode, 0);
  figures = Figures(dir_ / "two");
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_NE(figures[0].find("in pics/a</span>"), std::string::npos) << figures[0];
  EXPECT_NE(figures[1].find("in pics/b</span>"), std::string::npos) << figures[1];
  // Both pictures want the name "same" at the top of the output folder, so the second gets
  // "same-2".
  EXPECT_NE(figures[1].find("src=\"same-2-4x3.png\""), std::string::npos) << figures[1];
}

// An empty folder is a successful run with nothing in it. The summary must leave the rate out,
// since none can be worked out from no pictures.
TEST_F(RenderArchiveTest, NoWorkGivesNoRate) {
  fs::create_directories(dir_ / "empty");
  const BatchRun run = Render({"--render", "out", "--jobs=3", "empty"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Out.find("rendered 0, refused 0, failed 0 of 0 pictures in "), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(" s (3 at once)"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("pictures/s"), std::string::npos) << run.Out;
}

// Starts a run in a session of its own and kills it, children and all, once its manifest
// holds at least lines lines.
void KillRenderAfter(const fs::path& dir, const std::string& args, size_t lines) {
  // exec replaces the shell with setsid, and setsid with the program, so the forked process id is
  // also the id of the new process group. That is what lets one kill reach the workers without
  // touching the test itself.
  const std::string command = "cd " + ShellQuote(dir.string()) + " && exec setsid " +
                              ShellQuote(PICTORA_BINARY) + " " + args + " >/dev/null 2>&1";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child without running the exit handlers or
    // flushing the buffers it inherited from the test.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Lines(ReadWholeFile(dir / "out" / "manifest.jsonl")).size() >= lines) break;
    // A successful waitpid has reaped the child, so its id may be used again by the system;
    // returning here keeps the kill below from being sent to it.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // finished first
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The negative id addresses the whole group, and SIGKILL cannot be caught, so the run gets no
  // chance to tidy up or finish a line.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(RenderArchiveTest, ARunKilledThreeTimesAndResumedEndsAsOneUninterruptedRun) {
  MakeTree("pics", 240, 50);
  ASSERT_EQ(Render({"--render", "whole", "--jobs=4", "pics"}).ExitCode, 0);
  // The marks rise because a resumed run keeps what was recorded before. A mark already passed at
  // the start would end the run before it did new work.
  for (size_t lines : {40u, 100u, 170u})
    KillRenderAfter(dir_, "--render out --jobs=4 --resume pics", lines);
  const size_t before = Lines(ReadWholeFile(dir_ / "out" / "manifest.jsonl")).size();
  EXPECT_GE(before, 100u);
  const BatchRun last = Render({"--render", "out", "--jobs=4", "--resume", "pics"});
  EXPECT_EQ(last.ExitCode, 0) << last.Out << last.Err;
  EXPECT_NE(last.Out.find("rendered 240, refused 0, failed 0 of 240 pictures"), std::string::npos)
      << last.Out;
  EXPECT_NE(last.Out.find(" done before"), std::string::npos) << last.Out;
  // Equal sorted lines mean that no picture was lost to a kill and none was recorded twice.
  EXPECT_EQ(ManifestLines(dir_ / "out"), ManifestLines(dir_ / "whole"));
  EXPECT_TRUE(Files(dir_ / "out") == Files(dir_ / "whole"));
  // Nothing left to do: nothing rendered again.
  const BatchRun again = Render({"--render", "out", "--resume", "pics"});
  EXPECT_NE(again.Out.find("of 240 pictures"), std::string::npos) << again.Out;
  EXPECT_NE(again.Out.find("240 done before"), std::string::npos) << again.Out;
  // A picture whose output is gone is rendered again.
  fs::remove(dir_ / "out" / "d0002" / "p000120-4x3.png");
  const BatchRun mended = Render({"--render", "out", "--resume", "pics"});
  EXPECT_NE(mended.Out.find("239 done before"), std::string::npos) << mended.Out;
  EXPECT_EQ(ManifestLines(dir_ / "out"), ManifestLines(dir_ / "whole"));
  EXPECT_TRUE(Files(dir_ / "out") == Files(dir_ / "whole"));
}

TEST_F(RenderArchiveTest, AResumedRunGoesByEachPicturesLastLine) {
  Write("pics/a.gif", ReadWholeFile(Samples() + "/sunset.gif"));
  Write("pics/b.gif", "not a picture");
  Write("pics/c.gif", ReadWholeFile(Samples() + "/plasma.gif"));
  ASSERT_EQ(Render({"--render", "out", "pics"}).ExitCode, 0);
  // a's last line says it failed: it is rendered again, b and c are not.
  RenderResult failed;
  failed.Relative = "a.gif";
  failed.Output = "a";
  failed.Status = RenderStatus::Failed;
  failed.Message = "the renderer crashed";
  // Appended, so the manifest now has four lines for three pictures, and the new one comes after
  // the line that says a was rendered.
  std::ofstream(dir_ / "out" / "manifest.jsonl", std::ios::app) << ManifestLine(failed) << "\n";
  const BatchRun run = Render({"--render", "out", "--resume", "pics"});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("rendered 2, refused 1, failed 0 of 3 pictures"), std::string::npos)
      << run.Out;
  // The two are b and c: a refusal is a finished result, so a resumed run does not try b again.
  EXPECT_NE(run.Out.find("; 2 done before"), std::string::npos) << run.Out;
  const std::vector<std::string> lines = ManifestLines(dir_ / "out");
  // The resumed run leaves one line for each picture; both old lines of a are gone.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    RenderResult r;
    ASSERT_TRUE(ParseManifestLine(line, r)) << line;
    EXPECT_EQ(r.Status, r.Output == "b" ? RenderStatus::Refused : RenderStatus::Rendered) << line;
  }
  // Nothing of the resumed run's indexes is left in the folder.
  for (const auto& e : fs::directory_iterator(dir_ / "out"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(RenderArchiveTest, APictureChangedSinceIsRenderedAgainWithOneLine) {
  Write("pics/a.gif", ReadWholeFile(Samples() + "/sunset.gif"));
  Write("pics/c.gif", ReadWholeFile(Samples() + "/plasma.gif"));
  ASSERT_EQ(Render({"--render", "out", "pics"}).ExitCode, 0);
  Write("pics/c.gif", ReadWholeFile(Samples() + "/sunset.gif"));
  const BatchRun run = Render({"--render", "out", "--resume", "pics"});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("; 1 done before"), std::string::npos) << run.Out;
  const std::vector<std::string> lines = ManifestLines(dir_ / "out");
  ASSERT_EQ(lines.size(), 2u);
  RenderResult c;
  // The lines are sorted, so the second of the two belongs to c.
  ASSERT_TRUE(ParseManifestLine(lines[1], c)) << lines[1];
  EXPECT_EQ(c.Output, "c");
  EXPECT_EQ(c.FileBytes, fs::file_size(dir_ / "pics" / "c.gif"));
}

TEST_F(RenderArchiveTest, FourGnuParallelShardsMergedAreOneRun) {
  if (Shell("command -v parallel >/dev/null 2>&1") != 0) GTEST_SKIP() << "no GNU parallel";
  MakeTree("pics", 200, 40);
  ASSERT_EQ(Render({"--render", "whole", "--jobs=4", "pics"}).ExitCode, 0);
  // The README's recipe, four local jobs into one folder, then the sheet.
  const std::string pictora = ShellQuote(PICTORA_BINARY);
  // parallel puts 1 to 4 in place of {}, so the four runs share a folder but write manifests of
  // their own.
  ASSERT_EQ(Shell("parallel --will-cite -j4 " + pictora +
                  " --render=out --jobs=2 --shard={}/4 pics ::: 1 2 3 4 >parallel.txt 2>&1"),
            0)
      << ReadWholeFile(dir_ / "parallel.txt");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "index.html"));  // a shard makes no sheet
  ASSERT_EQ(Render({"--render-index", "out"}).ExitCode, 0);
  for (int k = 1; k <= 4; ++k) {
    const size_t lines =
        Lines(ReadWholeFile(dir_ / "out" / ("manifest-" + std::to_string(k) + "-of-4.jsonl")))
            .size();
    // An even split of 200 would be 50 each. The split goes by a hash of the path, so the bounds
    // leave room for chance but catch a shard that takes nearly everything or nothing.
    EXPECT_GT(lines, 20u) << k;
    EXPECT_LT(lines, 80u) << k;
  }
  // The pooled lines match the single run only if the shards neither overlap nor leave a picture
  // out.
  EXPECT_EQ(ManifestLines(dir_ / "out"), ManifestLines(dir_ / "whole"));
  EXPECT_TRUE(Files(dir_ / "out") == Files(dir_ / "whole"));
}

TEST_F(RenderArchiveTest, ASlurmJobArrayOfFourShardsIsOneRun) {
  MakeTree("pics", 60, 15);
  ASSERT_EQ(Render({"--render", "whole", "--jobs=4", "pics"}).ExitCode, 0);
  // The manual's recipe on a cluster of this machine alone, made in the scratch folder.
  const int code =
      Shell("bash " + ShellQuote(std::string(PICTORA_SOURCE_DIR) + "/tests/host/slurm_array.sh") +
            " " + ShellQuote(PICTORA_BINARY) + " " + ShellQuote(dir_.string()) + " pics " +
            ShellQuote((dir_ / "out").string()) + " 4 >slurm.txt 2>&1");
  // The script's exit code 77 is taken as "cannot run here" and skips the test; other nonzero
  // codes fail it.
  if (code == 77) GTEST_SKIP() << ReadWholeFile(dir_ / "slurm.txt");
  ASSERT_EQ(code, 0) << ReadWholeFile(dir_ / "slurm.txt");
  EXPECT_EQ(ManifestsIn((dir_ / "out").string()).size(), 4u);
  EXPECT_EQ(ManifestLines(dir_ / "out"), ManifestLines(dir_ / "whole"));
  EXPECT_TRUE(Files(dir_ / "out") == Files(dir_ / "whole"));
}

}  // namespace
