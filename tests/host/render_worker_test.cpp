// The batch's workers when a picture goes wrong under them: a crash or a stall fails that
// picture alone, with the words the worker said, and every picture after it comes out as
// it would rendered alone. The batch runs in this process, so a worker (forked from it)
// can be made to crash or stall on purpose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/options.h"
#include "host/render.h"
#include "support/batch_run.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

void Say(const char* words) {
  const ssize_t n = write(STDERR_FILENO, words, std::strlen(words));
  (void)n;
}

// crash.gif aborts its worker (a moment after its words, so that every other worker has
// begun its own picture), stall.gif never ends.
void Misbehave(const std::string& file) {
  const std::string name = fs::path(file).filename().string();
  if (name == "crash.gif") {
    Say("crashing on purpose\n");
    usleep(300000);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // no core file left behind
    std::abort();
  }
  if (name == "stall.gif") {
    Say("stalled on purpose\n");
    for (;;) pause();
  }
}

class RenderWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("pictora_worker_");
    ASSERT_FALSE(dir_.empty());
    fs::copy_file(Samples() + "/plasma.gif", dir_ / "crash.gif");
    fs::copy_file(Samples() + "/skyline.gif", dir_ / "stall.gif");
    RenderHooks = RenderTestHooks{Misbehave, 1};
  }
  void TearDown() override {
    RenderHooks = RenderTestHooks{};
    fs::remove_all(dir_);
  }

  // The batch of args run here, its summary caught.
  BatchRun RenderHere(std::vector<std::string> args) {
    args.insert(args.begin(), "pictora");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(int(args.size()), argv.data(), options, &error)) return {2, "", error};
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const fs::path caught = dir_ / "summary.txt";
    const int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
    const int code = RunRender(options);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return {code, ReadWholeFile(caught), ""};
  }

  fs::path dir_;
};

TEST_F(RenderWorkerTest, ACrashOrAStallFailsThatPictureAloneAndTheRestComeOutAsAlone) {
  // One worker, reused: it crashes on its second picture and stalls on its fourth; a fresh
  // one takes over after each.
  const std::vector<std::string> good = {"sunset.gif", "rings.gif", "skyline.gif", "tiles16.gif"};
  const std::string batch = (dir_ / "batch").string();
  const BatchRun run = RenderHere({"--render", batch, "--jobs=1", Samples() + "/sunset.gif",
                                   (dir_ / "crash.gif").string(), Samples() + "/rings.gif",
                                   (dir_ / "stall.gif").string(), Samples() + "/skyline.gif",
                                   Samples() + "/tiles16.gif"});
  EXPECT_EQ(run.ExitCode, 1) << run.Out;
  EXPECT_NE(run.Out.find("failed " + (dir_ / "crash.gif").string() +
                         ": the renderer crashed (Aborted): crashing on purpose\n"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("failed " + (dir_ / "stall.gif").string() +
                         ": still not shown after 1 s: stalled on purpose\n"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("rendered 4, refused 0, failed 2 of 6 pictures"), std::string::npos)
      << run.Out;
  for (const char* stem : {"crash", "stall"}) {
    EXPECT_FALSE(fs::exists(dir_ / "batch" / (std::string(stem) + ".png"))) << stem;
    EXPECT_FALSE(fs::exists(dir_ / "batch" / (std::string(stem) + "-4x3.png"))) << stem;
  }
  const std::string manifest = ReadWholeFile(dir_ / "batch" / "manifest.jsonl");
  EXPECT_NE(manifest.find("the renderer crashed (Aborted)"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("still not shown after 1 s"), std::string::npos) << manifest;
  for (const std::string& name : good) {
    const BatchRun alone = RunPictora(dir_, {"--render", "alone", Samples() + "/" + name}, 120);
    ASSERT_EQ(alone.ExitCode, 0) << alone.Out << alone.Err;
    const std::string stem = fs::path(name).stem().string();
    for (const std::string& output : {stem + ".png", stem + "-4x3.png"}) {
      const std::string got = ReadWholeFile(dir_ / "batch" / output);
      EXPECT_FALSE(got.empty()) << output;
      EXPECT_TRUE(got == ReadWholeFile(dir_ / "alone" / output)) << output;
    }
  }
}

TEST_F(RenderWorkerTest, AWorkerTakingACrashedOnesPlaceKeepsItsWordsApart) {
  // Two at once: the stalled worker's words are still there when it is failed, though a
  // fresh worker has taken the crashed one's place and rendered meanwhile.
  const BatchRun run = RenderHere({"--render", (dir_ / "out").string(), "--jobs=2",
                                   (dir_ / "crash.gif").string(), (dir_ / "stall.gif").string(),
                                   Samples() + "/sunset.gif", Samples() + "/rings.gif"});
  EXPECT_EQ(run.ExitCode, 1) << run.Out;
  EXPECT_NE(run.Out.find(": the renderer crashed (Aborted): crashing on purpose\n"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(": still not shown after 1 s: stalled on purpose\n"), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("rendered 2, refused 0, failed 2 of 4 pictures"), std::string::npos)
      << run.Out;
}

}  // namespace
