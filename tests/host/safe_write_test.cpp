#include "host/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "host/capture.h"
#include "platform/machine.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("pictora_safe_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Every name in the folder: a temporary file left behind shows up here.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

const std::string Bytes = "\x89PNG new bytes\n";

TEST_F(SafeWriteTest, WhatIsAtThePathDecidesHowItIsWritten) {
  const struct {
    const char* What;
    std::function<void(const fs::path&)> Setup;  // makes what is at dir/x
    bool Written;
    std::set<std::string> Left;  // the folder afterwards
    std::function<void(const fs::path&)> Check;
  } cases[] = {
      {"no file yet",
       [](const fs::path&) {},
       true,
       {"x"},
       [](const fs::path& d) {
         EXPECT_EQ(ReadWholeFile(d / "x"), Bytes);
         EXPECT_EQ(fs::status(d / "x").permissions(), fs::perms(0644));  // umask 022
       }},
      {"a file, replaced whole with its mode kept",
       [](const fs::path& d) {
         Put(d / "x", "old bytes that are longer than the new ones");
         chmod((d / "x").c_str(), 0640);
       },
       true,
       {"x"},
       [](const fs::path& d) {
         EXPECT_EQ(ReadWholeFile(d / "x"), Bytes);
         EXPECT_EQ(fs::status(d / "x").permissions(), fs::perms(0640));
       }},
      {"a link to a file: written through, the link kept",
       [](const fs::path& d) {
         Put(d / "target", "old");
         fs::create_symlink("target", d / "x");
       },
       true,
       {"x", "target"},
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "x"));
         EXPECT_EQ(ReadWholeFile(d / "target"), Bytes);
       }},
      {"a link to no file yet: the file is made where it points",
       [](const fs::path& d) { fs::create_symlink("made", d / "x"); },
       true,
       {"x", "made"},
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "x"));
         EXPECT_EQ(ReadWholeFile(d / "made"), Bytes);
       }},
      {"a link planted at the old temporary name is left alone",
       [](const fs::path& d) {
         Put(d / "victim", "victim");
         fs::create_symlink("victim", d / "x.tmp");
       },
       true,
       {"x", "x.tmp", "victim"},
       [](const fs::path& d) {
         EXPECT_EQ(ReadWholeFile(d / "victim"), "victim");
         EXPECT_EQ(ReadWholeFile(d / "x"), Bytes);
       }},
      {"a FIFO nobody reads is refused, not waited on",
       [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "x").c_str(), 0600), 0); },
       false,
       {"x"},
       [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "x")); }},
      {"a folder is refused",
       [](const fs::path& d) { fs::create_directory(d / "x"); },
       false,
       {"x"},
       [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "x")); }},
      {"a loop of links is refused",
       [](const fs::path& d) {
         fs::create_symlink("y", d / "x");
         fs::create_symlink("x", d / "y");
       },
       false,
       {"x", "y"},
       [](const fs::path&) {}},
  };
  const mode_t mask = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    c.Setup(dir_);
    std::string error;
    EXPECT_EQ(WriteFileSafely((dir_ / "x").string(), Bytes.data(), Bytes.size(), &error), c.Written)
        << error;
    if (!c.Written) {
      EXPECT_NE(error.find((dir_ / "x").string()), std::string::npos) << error;
    }
    EXPECT_EQ(Names(), c.Left);
    c.Check(dir_);
  }
  umask(mask);
}

TEST_F(SafeWriteTest, ANewFileNeverTakesAnExistingName) {
  const struct {
    const char* What;
    std::function<void(const fs::path&)> Setup;  // makes what is at dir/x
    bool Taken;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"a file", [](const fs::path& p) { Put(p, "old"); }, true},
      {"an empty file", [](const fs::path& p) { Put(p, ""); }, true},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, true},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, true},
  };
  for (const auto& c : cases) {
    const fs::path path = dir_ / "x";
    fs::remove_all(path);
    c.Setup(path);
    const auto before = fs::symlink_status(path).type();
    const std::string old =
        fs::is_regular_file(fs::symlink_status(path)) ? ReadWholeFile(path) : "";
    bool taken = !c.Taken;
    std::string error;
    EXPECT_EQ(WriteNewFileSafely(path.string(), Bytes.data(), Bytes.size(), &taken, &error),
              !c.Taken)
        << c.What << ": " << error;
    EXPECT_EQ(taken, c.Taken) << c.What;
    if (c.Taken) {
      EXPECT_EQ(fs::symlink_status(path).type(), before) << c.What;
      if (fs::is_regular_file(fs::symlink_status(path))) {
        EXPECT_EQ(ReadWholeFile(path), old) << c.What;
      }
      EXPECT_NE(error.find(path.string()), std::string::npos) << c.What << ": " << error;
    } else {
      EXPECT_EQ(ReadWholeFile(path), Bytes) << c.What;
    }
    EXPECT_EQ(Names(), std::set<std::string>{"x"}) << c.What << ": a temporary file was left";
  }
  bool taken = true;
  EXPECT_FALSE(WriteNewFileSafely((dir_ / "no/such/folder").string(), "a", 1, &taken));
  EXPECT_FALSE(taken);
}

TEST_F(SafeWriteTest, DevicesAreWrittenInPlaceNeverReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  // A private node with the numbers of the null device, and a link to it.
  const fs::path null = dir_ / "null";
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink("null", dir_ / "link");
  // A block node is never opened: a picture written over a disk would be a disaster.
  ASSERT_EQ(mknod((dir_ / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);

  std::string error;
  for (const char* name : {"null", "link"}) {
    EXPECT_TRUE(WriteFileSafely((dir_ / name).string(), Bytes.data(), Bytes.size(), &error))
        << error;
  }
  ASSERT_TRUE(MachineReset(MachineSetup{}));
  EXPECT_TRUE(WriteDisplayPng((dir_ / "link").string(), &error)) << error;
  EXPECT_TRUE(WriteTextCapture((dir_ / "null").string(), &error)) << error;
  EXPECT_TRUE(fs::is_character_file(null));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_FALSE(WriteFileSafely((dir_ / "disk").string(), Bytes.data(), Bytes.size(), &error));
  EXPECT_NE(error.find("block device"), std::string::npos) << error;
  EXPECT_EQ(Names(), (std::set<std::string>{"null", "link", "disk"}));
}

TEST_F(SafeWriteTest, AFifoWithAReaderGetsTheBytes) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string error;
  ASSERT_TRUE(MachineReset(MachineSetup{}));
  // Small enough to sit in the pipe's buffer until read.
  ASSERT_TRUE(WriteTextCapture(fifo.string(), &error)) << error;
  std::string got(4096, '\0');
  const ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  ASSERT_GT(n, 0);
  got.resize(size_t(n));
  EXPECT_EQ(got, CaptureText());
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SafeWriteTest, DashIsStandardOutput) {
  const fs::path out = dir_ / "stdout";
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  std::string error;
  const bool ok = WriteFileSafely("-", Bytes.data(), Bytes.size(), &error);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(ReadWholeFile(out), Bytes);
  EXPECT_FALSE(fs::exists(dir_ / "-"));
}

// A signal that ends the process in the middle of the write takes the temporary file with
// it. The file size limit makes the write itself raise SIGXFSZ, at a known point.
TEST_F(SafeWriteTest, ASignalDuringTheWriteLeavesNoTemporaryFile) {
  static volatile sig_atomic_t handled;
  const struct {
    const char* What;
    void (*Handler)(int);  // what the program had for the signal
    bool Dies;
  } cases[] = {
      {"default action", SIG_DFL, true},
      {"ignored", SIG_IGN, false},
      {"the program's own handler", [](int) { handled = 1; }, false},
  };
  const std::string big(256 * 1024, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    handled = 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0}, small{4096, 4096};
      setrlimit(RLIMIT_CORE, &noCore);
      signal(SIGXFSZ, c.Handler);
      setrlimit(RLIMIT_FSIZE, &small);
      const bool ok = WriteFileSafely((dir_ / "big.png").string(), big.data(), big.size());
      // Reaching here: the write failed (EFBIG) and the handler, if any, was called.
      const bool handlerRan = c.Handler == SIG_DFL || c.Handler == SIG_IGN || handled;
      _exit(!ok && handlerRan && signal(SIGXFSZ, SIG_DFL) == c.Handler ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.Dies) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail, or the handler was lost";
    }
    EXPECT_TRUE(Names().empty());
  }
}

// A reader that holds the FIFO open and never reads: the pipe fills and the write gives
// up after the stall limit with the usual error. In a child, so that a write that waits
// for ever fails the test by the alarm instead of hanging it.
TEST_F(SafeWriteTest, AFifoWhoseReaderNeverReadsIsGivenUp) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    SafeWrite.StallMilliseconds = 300;
    const std::string big(1 << 20, 'p');  // far more than a pipe holds
    std::string error;
    const bool ok = WriteFileSafely(fifo.string(), big.data(), big.size(), &error);
    const bool said =
        error == "cannot write " + fifo.string() + ": the reader took nothing for 300 ms";
    if (!said) std::fprintf(stderr, "error: %s\n", error.c_str());
    close(reader);
    _exit(reader >= 0 && !ok && said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the write waited on a reader that never reads";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// The name swapped between a regular file and a node (a FIFO; a character device as well
// where nodes can be made) as fast as the host allows while captures are written to it:
// the node is never replaced, whichever of them the name holds when a capture looks.
TEST_F(SafeWriteTest, ANodeSwappedInIsNeverReplaced) {
  struct Kind {
    const char* What;
    mode_t Mode;
  };
  std::vector<Kind> kinds = {{"a FIFO", S_IFIFO | 0600}};
  if (geteuid() == 0) kinds.push_back({"a character device", S_IFCHR | 0666});
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.What);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const fs::path name = dir_ / "x", spare = dir_ / "spare";
    Put(name, "old");
    ASSERT_EQ(mknod(spare.c_str(), kind.Mode, makedev(1, 3)), 0);
    struct stat node {};
    ASSERT_EQ(lstat(spare.c_str(), &node), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    });
    int written = 0;
    for (int i = 0; i < 1500; ++i)
      written += WriteFileSafely(name.string(), Bytes.data(), Bytes.size());
    stop = true;
    swapper.join();
    int nodes = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      struct stat st {};
      ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
      if (S_ISREG(st.st_mode)) continue;
      ++nodes;
      EXPECT_EQ(st.st_ino, node.st_ino) << e.path();
      EXPECT_EQ(st.st_mode & S_IFMT, kind.Mode & S_IFMT) << e.path();
    }
    EXPECT_EQ(nodes, 1) << "the node was replaced";
    EXPECT_GT(written, 0);
    // What was swapped in while an exchange was being undone may be left beside them.
    std::printf("%s: %d of 1500 written, %zu names left\n", kind.What, written, Names().size());
  }
}

}  // namespace
