// Outputs made inside their folder only: links planted in it are names to replace, never
// ways out of it.
#include "host/output_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// Each test gets out/, held open as folder_, beside outside/ with a file that reads "keep". A
// write that escaped from out/ would show there as a changed victim or a new name.
class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("pictora_outputs_");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ / "outside");
    std::ofstream(dir_ / "outside" / "victim") << "keep";
    std::string error;
    // SetUp does not make out/ itself: OpenOutputFolder has to create it, and the tests then plant
    // links in it by path.
    folder_ = OpenOutputFolder((dir_ / "out").string(), &error);
    ASSERT_GE(folder_, 0) << error;
  }
  void TearDown() override {
    close(folder_);
    fs::remove_all(dir_);
  }
  bool Write(const std::string& name, std::string* error) {
    // The file is found through folder_ and name; "out/" + name is the path that error messages
    // show.
    return WriteOutputFile(folder_, name, "new", 3, "out/" + name, error);
  }
  fs::path dir_;
  int folder_ = -1;
};

TEST_F(OutputFolderTest, ALinkAtTheNameIsReplacedNotFollowed) {
  // A relative link is read from the folder that holds it, so this one leads to
  // dir_/outside/victim.
  fs::create_symlink("../outside/victim", dir_ / "out" / "a.png");
  fs::create_symlink("../outside/made", dir_ / "out" / "b.png");  // dangling
  fs::create_symlink("/proc/self/fd/1", dir_ / "out" / "c.png");
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
    std::string error;
    ASSERT_TRUE(Write(name, &error)) << name << ": " << error;
    // symlink_status looks at the name itself. Plain status would follow a link left in place and
    // report the victim behind it as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "out" / name))) << name;
    EXPECT_EQ(ReadWholeFile(dir_ / "out" / name), "new") << name;
  }
  EXPECT_EQ(ReadWholeFile(dir_ / "outside" / "victim"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "made"));
  // Nothing of the temporary files is left beside them.
  size_t entries = 0;
  for (auto it = fs::directory_iterator(dir_ / "out"); it != fs::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 4u);
}

TEST_F(OutputFolderTest, AFolderAtTheNameFailsNamingIt) {
  fs::create_directories(dir_ / "out" / "x.png");
  std::string error;
  EXPECT_FALSE(Write("x.png", &error));
  EXPECT_EQ(error, "cannot write out/x.png: a folder has its name");
}

TEST_F(OutputFolderTest, SubfoldersAreMadeInsideAndNeverThroughALinkOrFile) {
  std::string error;
  ASSERT_TRUE(Write("a/b/c.png", &error)) << error;
  EXPECT_EQ(ReadWholeFile(dir_ / "out" / "a" / "b" / "c.png"), "new");
  fs::create_symlink("../outside", dir_ / "out" / "link");
  std::ofstream(dir_ / "out" / "file") << "x";
  // An empty path opens the folder itself. Names not there yet are made, as a/new is by "a/./new",
  // while "a/../.." is refused although it leads to a folder that exists.
  const struct {
    const char* Relative;
    bool Opens;
  } cases[] = {
      {"a/b", true},   {"a/./new", true},      {"", true},
      {"link", false}, {"link/deeper", false}, {"a/../..", false},
      {"/tmp", false}, {"file", false},        {"file/x", false},
  };
  for (const auto& c : cases) {
    const int fd = OpenOutputSubfolder(folder_, c.Relative, &error);
    // Zero is a valid descriptor, so only a negative result means refusal.
    EXPECT_EQ(fd >= 0, c.Opens) << c.Relative << ": " << error;
    if (fd >= 0) close(fd);
  }
  EXPECT_FALSE(Write("link/x.png", &error));
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "x.png"));
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "deeper"));
  EXPECT_TRUE(fs::is_directory(dir_ / "out" / "a" / "new"));
}

TEST_F(OutputFolderTest, AWriterThatEndedMidWriteLeavesNothingBehind) {
  std::string error;
  ASSERT_TRUE(Write("a/x.png", &error)) << error;
  // What a writer of process 4242 makes beside a/x.png, and files that are not its own.
  for (const char* name : {".x.png.4242-0", ".x.png.4242-1", ".x.png.4243-0", ".y.png.4242-0"})
    std::ofstream(dir_ / "out" / "a" / name) << "half";
  // A temporary's name is a dot, the file's name, a dot, the process number, a dash and a last
  // number. Both of 4242's for x.png go; .x.png.4243-0 has another process number and
  // .y.png.4242-0 another file name, so they stay.
  RemoveOutputTemporaries(folder_, "a/x.png", 4242);
  RemoveOutputTemporaries(folder_, "no/such/x.png", 4242);  // nothing there: nothing done
  EXPECT_FALSE(fs::exists(dir_ / "out" / "a" / ".x.png.4242-0"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "a" / ".x.png.4242-1"));
  for (const char* kept : {"x.png", ".x.png.4243-0", ".y.png.4242-0"})
    EXPECT_TRUE(fs::exists(dir_ / "out" / "a" / kept)) << kept;
  // Looking for temporaries under no/such must not make those folders, as a write there would.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "no"));
}

}  // namespace
