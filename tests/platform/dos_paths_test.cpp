// Paths that must never leave their drive, the current directory's limit, kept listings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/host_paths.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  return out;
}

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pictora_paths_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(tmpl, real), nullptr);
    base_ = real;
    drive_ = base_ / "drive";
    fs::create_directories(drive_);
    Write(base_ / "outside.gif", "outside");
  }
  void TearDown() override {
    DosEndProcess();
    fs::remove_all(base_);
  }
  void Start(const fs::path& working) {
    MachineSetup setup;
    setup.Drives = {{'C', drive_.string()}};
    setup.WorkingDirectory = working.string();
    StartMachine(setup);
  }
  fs::path base_, drive_;
};

// The drive:  in/ { file, up -> .., abs -> DRIVE/in/file, back -> ../in/file }
//             esc -> ../outside.gif, absout -> BASE/outside.gif, climb -> in/../..
//             loop1 -> loop2, loop2 -> loop1, dangling -> nothing
TEST_F(DosPathTest, HostPathsFollowLinksOnlyWhileTheyStayInside) {
  fs::create_directories(drive_ / "in");
  Write(drive_ / "in" / "file", "inside");
  fs::create_directory_symlink("..", drive_ / "in" / "up");
  fs::create_symlink(drive_ / "in" / "file", drive_ / "in" / "abs");
  fs::create_symlink("../in/file", drive_ / "in" / "back");
  fs::create_symlink("../outside.gif", drive_ / "esc");
  fs::create_symlink(base_ / "outside.gif", drive_ / "absout");
  fs::create_symlink("in/../..", drive_ / "climb");
  fs::create_symlink("loop2", drive_ / "loop1");
  fs::create_symlink("loop1", drive_ / "loop2");
  fs::create_symlink("nothing", drive_ / "dangling");
  const int rootFd = ::open(drive_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(rootFd, 0);
  const std::string real = drive_.string();
  const HostRoot root{rootFd, real};

  const struct {
    const char* Path;
    int Error;  // 0: opens the inside file
  } cases[] = {
      {"in/file", 0},    {"in/abs", 0},  // absolute, below the root: the walk takes it
      {"in/back", 0},    {"in/up/in/file", 0}, {"in/./up/in/abs", 0},  {"esc", EXDEV},
      {"absout", EXDEV}, {"in/up/..", EXDEV},  {"climb", EXDEV},       {"../drive/in/file", EXDEV},
      {"loop1", ELOOP},  {"dangling", ENOENT}, {"in/file/x", ENOTDIR},
  };
  for (const auto& c : cases) {
    int error = 0;
    HostFd fd = OpenBeneath(root, c.Path, O_RDONLY, &error);
    EXPECT_EQ(fd.Valid(), c.Error == 0) << c.Path;
    if (c.Error == 0) {
      EXPECT_EQ(ReadAll(fd.Get()), "inside") << c.Path;
    } else {
      EXPECT_EQ(error, c.Error) << c.Path;
    }
    struct stat st {};
    EXPECT_EQ(StatBeneath(root, c.Path, st, &error), c.Error == 0) << c.Path;
    if (c.Error == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.Path;
    } else {
      EXPECT_EQ(error, c.Error) << c.Path;
    }
  }
  HostFd self = OpenBeneath(root, "", O_RDONLY | O_DIRECTORY, nullptr);
  EXPECT_TRUE(self.Valid());
  ::close(rootFd);
}

// A name swapped between a file of the drive and a link to a file outside, as fast as the
// host allows, while DOS opens it again and again: DOS must only ever get the inside file.
TEST_F(DosPathTest, SwappingALinkNeverOpensAFileOutsideTheDrive) {
  Write(drive_ / "inside.gif", "inside");
  Start(drive_);
  for (const fs::path& outside : {fs::path("../outside.gif"), base_ / "outside.gif"}) {
    SCOPED_TRACE(outside.string());
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const fs::path name = drive_ / "RACE.GIF", staged = drive_ / "staged";
      while (!stop) {
        ::unlink(staged.c_str());
        ::link((drive_ / "inside.gif").c_str(), staged.c_str());
        ::rename(staged.c_str(), name.c_str());
        ::unlink(staged.c_str());
        ::symlink(outside.c_str(), staged.c_str());
        ::rename(staged.c_str(), name.c_str());
      }
    });
    for (int i = 0; i < 20000; ++i) {
      RecordFile file{};
      OpenRecordFile(file, "RACE.GIF", 64);
      if (TakeIoCode() != 0) continue;
      ASSERT_EQ(ReadAll(file.Handle), "inside");
      CloseRecordFile(file);
      ASSERT_EQ(TakeIoCode(), 0);
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(Dos.OpenFiles.empty());
  }
}

TEST_F(DosPathTest, LinksToAFolderOnTheWayAreNotFollowed) {
  fs::create_directories(drive_ / "pics");
  fs::create_directory_symlink(".", drive_ / "pics" / "SELF");
  fs::create_directory_symlink("..", drive_ / "pics" / "PARENT");
  Start(drive_ / "pics");
  for (const char* text : {"SELF", "PARENT", "SELF\\SELF", "\\PICS\\PARENT\\PICS"}) {
    SwitchDirectory(text);
    EXPECT_EQ(TakeIoCode(), DosPathNotFound) << text;
    EXPECT_EQ(ReadCurrentDir(0), "C:\\PICS") << text;
  }
}

// Folders named so that DOS paths come out at exact lengths: "\" and 7 names of 8
// characters with their backslashes make 63 characters, one more name 72.
TEST_F(DosPathTest, TheCurrentDirectoryStaysWithinSixtyFourCharacters) {
  fs::path deep = drive_;
  std::string dos;
  for (int i = 0; i < 7; ++i) {
    const std::string name = "FOLDER" + std::to_string(10 + i);
    deep /= name;
    dos += (dos.empty() ? "" : "\\") + name;
  }
  fs::create_directories(deep / "X");           // "\" + 63 + "\X" = 65: too long
  fs::create_directories(deep / "Y" / "Z");     // too long as well, and below it
  fs::create_directories(drive_ / "AB" / "C");  // short
  ASSERT_EQ(dos.size() + 1, 63u);

  Start(drive_);
  SwitchDirectory(dos);
  ASSERT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(ReadCurrentDir(0), "C:\\" + dos);
  SwitchDirectory("X");
  EXPECT_EQ(TakeIoCode(), DosPathNotFound);
  SwitchDirectory("Y\\Z");
  EXPECT_EQ(TakeIoCode(), DosPathNotFound);
  EXPECT_EQ(ReadCurrentDir(0), "C:\\" + dos);  // unchanged
  // A file of the deep folder still opens: the limit is the current directory's.
  Write(deep / "X" / "A.GIF", "a");
  RecordFile file{};
  OpenRecordFile(file, "X\\A.GIF", 64);
  EXPECT_EQ(TakeIoCode(), 0);
  CloseRecordFile(file);
  EXPECT_EQ(TakeIoCode(), 0);

  // 64 exactly is held: "\" + 63 characters.
  fs::create_directories(deep / "Q");
  SwitchDirectory("Q");
  EXPECT_EQ(TakeIoCode(), DosPathNotFound);          // 65
  fs::rename(deep, deep.parent_path() / "FOLDER1");  // one character less: 62 + "\Q" = 64
  Start(drive_);
  SwitchDirectory(dos.substr(0, dos.size() - 8) + "FOLDER1\\Q");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(ReadCurrentDir(0).size(), 2u + 64u);

  // Starting deeper than DOS can hold is refused with a message naming the limit and the
  // way out, rather than a current directory DOS could not give back.
  MachineSetup setup;
  setup.Drives = {{'C', drive_.string()}};
  setup.WorkingDirectory = (deep.parent_path() / "FOLDER1" / "Y" / "Z").string();
  std::string error;
  EXPECT_FALSE(MachineReset(setup, &error));
  EXPECT_NE(error.find("64 characters"), std::string::npos) << error;
  EXPECT_NE(error.find("--drive"), std::string::npos) << error;
  // Mapping the drive nearer to it starts there.
  setup.Drives = {{'C', (deep.parent_path() / "FOLDER1").string()}};
  EXPECT_TRUE(MachineReset(setup, &error)) << error;
  EXPECT_EQ(ReadCurrentDir(0), "C:\\Y\\Z");
}

TEST_F(DosPathTest, AFolderIsReadAgainOnlyWhenItChanges) {
  fs::create_directories(drive_ / "pics");
  Write(drive_ / "pics" / "a.gif", "a");
  Start(drive_ / "pics");
  auto names = [] {
    std::vector<std::string> out;
    SearchRec rec{};
    for (StartDirSearch("*.GIF", 0, rec); DirSearchCode() == 0; ContinueDirSearch(rec))
      out.push_back(rec.Name);
    return out;
  };
  // Just changed: a listing so close to the change is not trusted, timestamps being coarse.
  names();
  uint64_t reads = Dos.FolderReads;
  names();
  EXPECT_GT(Dos.FolderReads, reads);

  Dos.ListingSettleSeconds = 0;  // as if the folder had been left alone for a while
  names();
  reads = Dos.FolderReads;
  EXPECT_EQ(names(), std::vector<std::string>{"A.GIF"});
  EXPECT_EQ(names(), std::vector<std::string>{"A.GIF"});
  EXPECT_EQ(Dos.FolderReads, reads);

  // A new name changes the folder's times: it is read again and the name is seen. The
  // modification time is moved on as well, so even a coarse clock shows the change.
  struct stat st {};
  ASSERT_EQ(::stat((drive_ / "pics").c_str(), &st), 0);
  Write(drive_ / "pics" / "b.gif", "b");
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 5;
  ASSERT_EQ(::utimensat(AT_FDCWD, (drive_ / "pics").c_str(), times, 0), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"A.GIF", "B.GIF"}));
  EXPECT_EQ(Dos.FolderReads, reads + 1);
}

std::vector<std::pair<std::string, std::string>> Listed() {
  std::vector<std::pair<std::string, std::string>> out;  // DOS name, host name
  for (const FolderEntry& e : DosFolderEntries("")) out.push_back({e.Name, e.HostName});
  return out;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperLetter(x) == UpperLetter(y);
         });
}

std::string OpenedBytes(const std::string& dosName, uint16_t& code) {
  RecordFile file{};
  OpenRecordFile(file, dosName, 64);
  code = TakeIoCode();
  if (code != 0) return "";
  const std::string bytes = ReadAll(file.Handle);
  CloseRecordFile(file);
  EXPECT_EQ(TakeIoCode(), 0);
  return bytes;
}

// Rounds of names added to and removed from a folder, listed between rounds (the folder
// changes every time, so it is read every time). Every file holds its own host name.
TEST_F(DosPathTest, ANameKeepsItsAliasWhileNamesComeAndGo) {
  fs::create_directories(drive_ / "pics");
  Start(drive_ / "pics");
  // Long names sharing a prefix (all aliases of one sequence), and names that are valid
  // 8.3 names once upper-cased, some of them spelled like an alias of the sequence.
  std::vector<std::string> pool;
  for (int i = 0; i < 12; ++i)
    pool.push_back("picture_" + std::string(1, char('a' + i)) + "_long.gif");
  for (const char* n : {"pictur~1.gif", "PICTUR~3.GIF", "pictur~9.gif", "short.gif"})
    pool.push_back(n);
  std::map<std::string, std::string> firstAlias;  // host name -> the name it was first given
  std::map<std::string, std::string> owner;       // DOS name -> the host name it was given to
  std::set<std::string> present;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int k = 0; k < 3; ++k) {
      const std::string& host = pool[next() % pool.size()];
      if (present.count(host)) {
        fs::remove(drive_ / "pics" / host);
        present.erase(host);
      } else {
        Write(drive_ / "pics" / host, host);
        present.insert(host);
      }
    }
    const auto listed = Listed();
    ASSERT_EQ(listed.size(), present.size());
    for (const auto& [dos, host] : listed) {
      auto [first, isNew] = firstAlias.try_emplace(host, dos);
      EXPECT_EQ(dos, first->second) << host << " changed its name";
      auto [given, unused] = owner.try_emplace(dos, host);
      EXPECT_EQ(given->second, host) << dos << " was given to two host names";
      uint16_t code = 0;
      EXPECT_EQ(OpenedBytes(dos, code), host) << dos;
      EXPECT_EQ(code, 0) << dos;
    }
    // A name whose file has gone opens nothing, rather than another file.
    for (const auto& [dos, host] : owner) {
      if (present.count(host)) continue;
      uint16_t code = 0;
      const std::string bytes = OpenedBytes(dos, code);
      if (code == 0) {  // a host name spelled like it, matched by its host name
        EXPECT_TRUE(present.count(bytes)) << dos;
        EXPECT_TRUE(SameIgnoringCase(dos, bytes)) << dos << " opened " << bytes;
      } else {
        EXPECT_EQ(code, DosFileNotFound) << dos;
      }
    }
  }
}

// Opens answer from the kept listing: a folder that has just changed (whose listing is
// taken again at every search) is not read at an open, a file replaced since opens as it
// now is, one removed is not found, and one added since the listing opens by its name.
TEST_F(DosPathTest, AnOpenAnswersFromTheKeptListing) {
  fs::create_directories(drive_ / "pics" / "sub");
  Write(drive_ / "pics" / "sub" / "a long name.gif", "first");
  Write(drive_ / "pics" / "sub" / "b.gif", "b");
  Start(drive_ / "pics");
  SwitchDirectory("SUB");
  ASSERT_EQ(TakeIoCode(), 0);
  ASSERT_EQ(Listed().size(), 2u);
  const uint64_t reads = Dos.FolderReads;
  uint16_t code = 0;
  for (const char* name :
       {"ALONGN~1.GIF", "alongn~1.gif", "C:\\PICS\\SUB\\B.GIF", "..\\SUB\\B.GIF"}) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(OpenedBytes(name, code), "") << name;
      EXPECT_EQ(code, 0) << name;
    }
  }
  EXPECT_EQ(Dos.FolderReads, reads);

  Write(drive_ / "pics" / "staged", "second");
  fs::rename(drive_ / "pics" / "staged", drive_ / "pics" / "sub" / "a long name.gif");
  EXPECT_EQ(OpenedBytes("ALONGN~1.GIF", code), "second");
  fs::remove(drive_ / "pics" / "sub" / "b.gif");
  OpenedBytes("B.GIF", code);
  EXPECT_EQ(code, DosFileNotFound);
  Write(drive_ / "pics" / "sub" / "c.gif", "c");
  EXPECT_EQ(OpenedBytes("C.GIF", code), "c");
  EXPECT_EQ(OpenedBytes("ALONGN~1.GIF", code), "second");
}

}  // namespace
