#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// A drive C of its own and a drive D beside it:
//   C:  pics/ { a.gif (10 bytes), B.GIF, long name.gif, .hidden.gif, dir.gif/, readonly.gif,
//               sub/, up -> C (inside, but above), self -> ., escape.gif -> /etc/hostname,
//               out -> /, fifo.gif }
//       long dir/ { pics -> C/pics (inside, elsewhere) }
//   D:  subd/
class DosFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pictora_dos_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(tmpl, real), nullptr);
    base_ = real;
    c_ = base_ / "c";
    d_ = base_ / "d";
    fs::create_directories(c_ / "pics" / "sub");
    fs::create_directories(c_ / "pics" / "dir.gif");
    fs::create_directories(c_ / "long dir");
    fs::create_directories(d_ / "subd");
    Write(c_ / "pics" / "a.gif", "0123456789");
    Write(c_ / "pics" / "B.GIF", "b");
    Write(c_ / "pics" / "long name.gif", "l");
    Write(c_ / "pics" / ".hidden.gif", "h");
    Write(c_ / "pics" / "readonly.gif", "r");
    fs::permissions(c_ / "pics" / "readonly.gif",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory_symlink(c_, c_ / "pics" / "up");
    fs::create_directory_symlink(".", c_ / "pics" / "self");
    fs::create_directory_symlink(c_ / "pics", c_ / "long dir" / "pics");
    fs::create_symlink("/etc/hostname", c_ / "pics" / "escape.gif");
    fs::create_directory_symlink("/", c_ / "pics" / "out");
    ASSERT_EQ(::mkfifo((c_ / "pics" / "fifo.gif").c_str(), 0644), 0);
    Start(c_);
  }
  void TearDown() override {
    DosEndProcess();
    fs::remove_all(base_);
  }
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Start(const fs::path& working) {
    MachineSetup setup;
    setup.Drives = {{'C', c_.string()}, {'d', d_.string()}};
    setup.WorkingDirectory = working.string();
    StartMachine(setup);
  }
  std::vector<std::string> Search(const char* pattern, uint8_t mask) {
    std::vector<std::string> names;
    SearchRec rec{};
    for (StartDirSearch(pattern, mask, rec); DirSearchCode() == 0; ContinueDirSearch(rec))
      names.push_back(rec.Name);
    EXPECT_EQ(DirSearchCode(), DosNoMoreFiles);
    return names;
  }
  fs::path base_, c_, d_;
};

TEST_F(DosFolderTest, StartsInTheFolderHoldingTheWorkingDirectory) {
  Start(c_ / "pics" / "sub");
  EXPECT_EQ(ReadCurrentDir(0), "C:\\PICS\\SUB");
  Start(c_ / "long dir");
  EXPECT_EQ(ReadCurrentDir(0), "C:\\LONGDI~1");
  Start(c_ / "pics" / "up" / "pics");  // compared as real paths
  EXPECT_EQ(ReadCurrentDir(0), "C:\\PICS");
  Start(d_ / "subd");
  EXPECT_EQ(ReadCurrentDir(0), "D:\\SUBD");
  EXPECT_EQ(ReadCurrentDir(3), "C:\\");
}

TEST_F(DosFolderTest, TheDeepestDriveHoldingTheWorkingDirectoryWins) {
  MachineSetup setup;
  setup.Drives = {{'C', base_.string()}, {'E', (c_ / "pics").string()}};
  setup.WorkingDirectory = (c_ / "pics" / "sub").string();
  StartMachine(setup);
  EXPECT_EQ(ReadCurrentDir(0), "E:\\SUB");
}

TEST_F(DosFolderTest, AWorkingDirectoryOutsideEveryDriveIsAStartUpError) {
  MachineSetup setup;
  setup.Drives = {{'C', c_.string()}};
  setup.WorkingDirectory = d_.string();
  std::string error;
  EXPECT_FALSE(MachineReset(setup, &error));
  EXPECT_NE(error.find("outside every drive"), std::string::npos) << error;
  setup.Drives = {{'C', (base_ / "missing").string()}};
  EXPECT_FALSE(MachineReset(setup, &error));
}

// Whether an open descriptor is the host file at path.
bool SameFile(const HostFd& fd, const fs::path& path) {
  struct stat a {
  }, b{};
  return ::fstat(fd.Get(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

struct PathCase {
  const char* Path;
  uint16_t Code;
  const char* DosPath;  // when found
};

TEST_F(DosFolderTest, PathsResolveComponentByComponentAndStayInsideTheirDrive) {
  const PathCase cases[] = {
      {"PICS", 0, "PICS"},
      {"pics/SUB", 0, "PICS\\SUB"},
      {"pics/sub/../sub/./", 0, "PICS\\SUB"},
      {"\\..\\..\\PICS", 0, "PICS"},  // ".." at the root stays there
      {"..", 0, ""},
      {"LONGDI~1\\PICS\\SUB", 0, "LONGDI~1\\PICS\\SUB"},  // a link inside the drive
      // ".." after a link goes back where DOS came from
      {"LONGDI~1\\PICS\\..\\PICS", 0, "LONGDI~1\\PICS"},
      // A link to a folder already on the way is not followed: no path grows for ever.
      {"PICS\\UP", DosFileNotFound, ""},
      {"PICS\\UP\\PICS\\SUB", DosPathNotFound, ""},
      {"PICS\\SELF", DosFileNotFound, ""},
      {"PICS\\SELF\\SELF\\A.GIF", DosPathNotFound, ""},
      {"PICS\\LONGNA~1.GIF", 0, "PICS\\LONGNA~1.GIF"},
      {"PICS\\long name.gif", 0, "PICS\\LONGNA~1.GIF"},  // host name exactly
      {"PICS\\LONG NAME.GIF", 0, "PICS\\LONGNA~1.GIF"},  // host name ignoring case
      {"D:SUBD", 0, "SUBD"},
      {"PICS\\ESCAPE.GIF", DosFileNotFound, ""},  // a link leading out is not there
      {"PICS\\OUT\\etc", DosPathNotFound, ""},
      {"PICS\\FIFO.GIF", DosFileNotFound, ""},  // only files and folders are seen
      {"PICS\\nope", DosFileNotFound, ""},
      {"NOPE\\A.GIF", DosPathNotFound, ""},
      {"PICS\\A.GIF\\X", DosPathNotFound, ""},
      {"Q:\\PICS", DosInvalidDrive, ""},
  };
  for (const PathCase& c : cases) {
    DosResolved where{};
    EXPECT_EQ(ResolveDosPath(c.Path, where), c.Code) << c.Path;
    if (c.Code == 0) {
      EXPECT_EQ(where.DosPath, c.DosPath) << c.Path;
    }
  }
  DosResolved where{};
  ASSERT_EQ(ResolveDosPath("LONGDI~1\\PICS\\A.GIF", where), 0);
  EXPECT_TRUE(SameFile(where.Handle, c_ / "pics" / "a.gif"));
}

TEST_F(DosFolderTest, ParentsNeverClimbAboveADriveRoot) {
  MachineSetup setup;
  setup.Drives = {{'C', (c_ / "pics").string()}};
  setup.WorkingDirectory = (c_ / "pics" / "sub").string();
  StartMachine(setup);
  DosResolved where{};
  ASSERT_EQ(ResolveDosPath("..\\..\\..\\..", where), 0);
  EXPECT_TRUE(SameFile(where.Handle, c_ / "pics"));
  EXPECT_EQ(ResolveDosPath("..\\..\\PICS", where), DosFileNotFound);
  EXPECT_EQ(ResolveDosPath("UP", where), DosFileNotFound);  // its target is above this root
}

struct SwitchCase {
  const char* Text;
  uint16_t Code;
  const char* After;  // ReadCurrentDir(0) afterwards
};

TEST_F(DosFolderTest, SwitchDirectoryWithAndWithoutADriveLetter) {
  const SwitchCase cases[] = {
      {"", 0, "C:\\"},
      {"PICS", 0, "C:\\PICS"},
      {"d:", 0, "D:\\"},
      {"D:SUBD", 0, "D:\\SUBD"},
      {"c:\\pics\\sub", 0, "C:\\PICS\\SUB"},
      {"Q:", DosInvalidDrive, "C:\\"},
      {"q:\\pics", DosInvalidDrive, "C:\\"},
      {"D:\\nope", DosPathNotFound, "D:\\"},  // the drive stays selected
      {"nope", DosPathNotFound, "C:\\"},
      {"PICS\\A.GIF", DosPathNotFound, "C:\\"},
      {"PICS\\OUT", DosPathNotFound, "C:\\"},
  };
  for (const SwitchCase& c : cases) {
    Start(c_);
    SwitchDirectory(c.Text);
    EXPECT_EQ(TakeIoCode(), c.Code) << c.Text;
    EXPECT_EQ(ReadCurrentDir(0), c.After) << c.Text;
  }
}

TEST_F(DosFolderTest, EachDriveKeepsItsOwnCurrentDirectory) {
  SwitchDirectory("PICS");
  SwitchDirectory("D:SUBD");
  SwitchDirectory("C:");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(ReadCurrentDir(0), "C:\\PICS");
  EXPECT_EQ(ReadCurrentDir(4), "D:\\SUBD");
  // A relative change on the other drive is made from that drive's own directory.
  SwitchDirectory("D:..");
  EXPECT_EQ(ReadCurrentDir(0), "D:\\");
  EXPECT_EQ(ReadCurrentDir(3), "C:\\PICS");
}

TEST_F(DosFolderTest, SearchListsFoldersAndHiddenFilesInHostByteOrder) {
  SwitchDirectory("PICS");
  const std::vector<std::string> all = {"HIDDEN~1.GIF", "B.GIF",        "A.GIF",
                                        "DIR.GIF",      "LONGNA~1.GIF", "READONLY.GIF"};
  EXPECT_EQ(Search("*.gif", 63), all);
  EXPECT_EQ(Search("\\pics\\*.GIF", 63), all);
  const std::vector<std::string> plain = {"B.GIF", "A.GIF", "LONGNA~1.GIF", "READONLY.GIF"};
  EXPECT_EQ(Search("*.gif", 0), plain);

  SearchRec rec{};
  StartDirSearch("dir.gif", 63, rec);
  ASSERT_EQ(DirSearchCode(), 0);
  EXPECT_EQ(rec.Attr & DosAttrDirectory, DosAttrDirectory);
  StartDirSearch("a.gif", 63, rec);
  ASSERT_EQ(DirSearchCode(), 0);
  EXPECT_EQ(rec.Size, 10u);
  ContinueDirSearch(rec);
  EXPECT_EQ(DirSearchCode(), DosNoMoreFiles);
  ContinueDirSearch(rec);
  EXPECT_EQ(DirSearchCode(), DosNoMoreFiles);
}

TEST_F(DosFolderTest, ASearchThatCannotStartGivesNoMoreFilesAtOnce) {
  EXPECT_TRUE(Search("*.gif", 63).empty());             // nothing matches at the root
  EXPECT_TRUE(Search("NOPE\\*.*", 63).empty());         // no such folder
  EXPECT_TRUE(Search("PICS\\A.GIF\\*.*", 63).empty());  // not a folder
  EXPECT_TRUE(Search("Q:*.*", 63).empty());
  EXPECT_EQ(TakeIoCode(), 0);  // the search leaves nothing for TakeIoCode
}

TEST_F(DosFolderTest, AShortReadGivesCode100AndKeepsTheRestOfTheBuffer) {
  RecordFile file{};
  OpenRecordFile(file, "PICS\\A.GIF", 64);
  ASSERT_EQ(TakeIoCode(), 0);
  std::vector<uint8_t> buffer(64, 0xEE);
  uint32_t got = 99;
  ReadRecords(file, buffer.data(), 1, &got);
  EXPECT_EQ(TakeIoCode(), DosShortRead);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "0123456789");
  EXPECT_EQ(std::count(buffer.begin() + 10, buffer.end(), 0xEE), 54);
  ReadRecords(file, buffer.data(), 1, &got);
  EXPECT_EQ(TakeIoCode(), DosShortRead);
  EXPECT_EQ(got, 0u);
  CloseRecordFile(file);
  EXPECT_EQ(TakeIoCode(), 0);

  OpenRecordFile(file, "C:\\PICS\\A.GIF", 5);
  ReadRecords(file, buffer.data(), 2, &got);
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(got, 10u);
  CloseRecordFile(file);
}

// A read stops at the size the open saw only when the file really ends there: a file grown
// or cut since its open reads as it is at the read, by either way of opening (the walk
// for a name not kept yet, then the kept listing).
TEST_F(DosFolderTest, AFileGrownOrCutSinceItsOpenReadsAsItIsNow) {
  for (int pass = 0; pass < 2; ++pass) {
    const fs::path host = c_ / "pics" / "a.gif";
    Write(host, "0123456789");
    RecordFile file{};
    OpenRecordFile(file, "PICS\\A.GIF", 5);
    ASSERT_EQ(TakeIoCode(), 0);
    std::ofstream(host, std::ios::app) << "abc";
    std::vector<uint8_t> buffer(16, 0xEE);
    uint32_t got = 0;
    ReadRecords(file, buffer.data(), 2, &got);
    EXPECT_EQ(TakeIoCode(), 0);
    EXPECT_EQ(got, 10u);
    ReadRecords(file, buffer.data(), 1, &got);
    EXPECT_EQ(TakeIoCode(), DosShortRead);
    EXPECT_EQ(got, 3u) << pass;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "abc");
    CloseRecordFile(file);

    OpenRecordFile(file, "PICS\\A.GIF", 16);
    ASSERT_EQ(TakeIoCode(), 0);
    fs::resize_file(host, 4);
    ReadRecords(file, buffer.data(), 1, &got);
    EXPECT_EQ(TakeIoCode(), DosShortRead);
    EXPECT_EQ(got, 4u) << pass;
    CloseRecordFile(file);
    EXPECT_EQ(TakeIoCode(), 0);
  }
}

// A host that keeps files' contents elsewhere (the web page) is told of each file opened,
// by its descriptor, before the program reads it; a refused open tells it nothing.
std::vector<std::string> OpenedPaths;
void NoteOpened(int fd) {
  OpenedPaths.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
}

TEST_F(DosFolderTest, TheSetupsHookHearsOfEachFileOpened) {
  OpenedPaths.clear();
  MachineSetup setup;
  setup.Drives = {{'C', c_.string()}};
  setup.WorkingDirectory = c_.string();
  setup.FileOpened = NoteOpened;
  StartMachine(setup);
  RecordFile file{};
  OpenRecordFile(file, "PICS\\A.GIF", 64);
  ASSERT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(OpenedPaths, std::vector<std::string>{(c_ / "pics" / "a.gif").string()});
  CloseRecordFile(file);
  OpenRecordFile(file, "PICS\\DIR.GIF", 64);
  EXPECT_NE(TakeIoCode(), 0);
  OpenRecordFile(file, "PICS\\NONE.GIF", 64);
  EXPECT_NE(TakeIoCode(), 0);
  EXPECT_EQ(OpenedPaths.size(), 1u);
}

TEST_F(DosFolderTest, AReadOnlyFileOpensForReadingOnly) {
  RecordFile file{};
  OpenRecordFile(file, "PICS\\READONLY.GIF", 64000);
  ASSERT_EQ(TakeIoCode(), 0);
  const int flags = ::fcntl(file.Handle, F_GETFL);
  ASSERT_NE(flags, -1);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  CloseRecordFile(file);
  EXPECT_EQ(TakeIoCode(), 0);
}

struct OpenCase {
  const char* Name;
  uint16_t Code;
};

TEST_F(DosFolderTest, OpenFailuresGiveDosCodes) {
  const OpenCase cases[] = {
      {"PICS\\DIR.GIF", DosAccessDenied},    {"PICS", DosAccessDenied},
      {"PICS\\NONE.GIF", DosFileNotFound},   {"NOPE\\A.GIF", DosPathNotFound},
      {"Q:A.GIF", DosPathNotFound},          {"PICS\\FIFO.GIF", DosFileNotFound},
      {"PICS\\ESCAPE.GIF", DosFileNotFound},
  };
  for (const OpenCase& c : cases) {
    RecordFile file{};
    OpenRecordFile(file, c.Name, 64000);
    EXPECT_EQ(TakeIoCode(), c.Code) << c.Name;
    EXPECT_EQ(file.Handle, -1) << c.Name;
  }
  EXPECT_TRUE(Dos.OpenFiles.empty());
}

TEST_F(DosFolderTest, ClosingAFileThatIsNotOpenIsAnInvalidHandle) {
  RecordFile never{};  // Handle 0: the host's standard input must not be closed
  CloseRecordFile(never);
  EXPECT_EQ(TakeIoCode(), DosInvalidHandle);
  EXPECT_NE(::fcntl(0, F_GETFD), -1);

  RecordFile file{};
  OpenRecordFile(file, "PICS\\B.GIF", 64000);
  CloseRecordFile(file);
  CloseRecordFile(file);
  EXPECT_EQ(TakeIoCode(), DosInvalidHandle);
  uint8_t byte = 0;
  ReadRecords(file, &byte, 1);
  EXPECT_EQ(TakeIoCode(), DosInvalidHandle);
}

TEST_F(DosFolderTest, APendingCodeSkipsFileOperationsUntilTaken) {
  SetIoCode(DosShortRead);
  RecordFile file{};
  file.Handle = -1;
  OpenRecordFile(file, "PICS\\A.GIF", 64000);
  SwitchDirectory("PICS");
  EXPECT_EQ(TakeIoCode(), DosShortRead);
  EXPECT_EQ(file.Handle, -1);
  EXPECT_EQ(ReadCurrentDir(0), "C:\\");
  EXPECT_TRUE(Dos.OpenFiles.empty());
}

RecordFile LeftOpen;  // the program's own global file variable

void OpenAndLeave() { OpenRecordFile(LeftOpen, "PICS\\A.GIF", 64000); }

TEST_F(DosFolderTest, FilesLeftOpenAreClosedWhenTheProgramEnds) {
  EXPECT_EQ(RunProgram(OpenAndLeave), 0);
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_TRUE(Dos.OpenFiles.empty());
}

// What the host asks to show its user the names behind the screen's.
TEST_F(DosFolderTest, TheHostLearnsTheLongNamesBehindDosNames) {
  const struct {
    const char* DosPath;
    bool Found;
    const char* HostName;
    std::string HostFolder;
  } cases[] = {
      {"C:\\PICS\\LONGNA~1.GIF", true, "long name.gif", (c_ / "pics").string()},
      {"PICS\\longna~1.gif", true, "long name.gif", (c_ / "pics").string()},  // relative
      {"C:PICS\\B.GIF", true, "B.GIF", (c_ / "pics").string()},
      {"C:\\PICS\\DIR.GIF", true, "dir.gif", (c_ / "pics").string()},
      {"D:\\SUBD", true, "subd", d_.string()},
      {"C:\\PICS\\NONE.GIF", false, "", ""},
      {"C:\\NOPE\\A.GIF", false, "", ""},
      {"C:\\PICS\\", false, "", ""},
      {"E:\\A.GIF", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string name = "?", folder = "?";
    EXPECT_EQ(DosHostNames(c.DosPath, name, folder), c.Found) << c.DosPath;
    if (!c.Found) continue;
    EXPECT_EQ(name, c.HostName) << c.DosPath;
    EXPECT_EQ(folder, c.HostFolder) << c.DosPath;
  }
  // The queries leave DOS as they found it: no code, no search, the same directory.
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(ReadCurrentDir(0), "C:\\");
}

TEST_F(DosFolderTest, TheHostSeesAFolderInTheSearchsOrder) {
  std::vector<std::string> names;
  for (const FolderEntry& e : DosFolderEntries("C:\\PICS")) names.push_back(e.Name);
  std::vector<std::string> searched = Search("PICS\\*.*", 63);
  // The search adds nothing the folder does not hold, in the same order.
  std::erase_if(names, [&](const std::string& n) {
    return std::find(searched.begin(), searched.end(), n) == searched.end();
  });
  EXPECT_EQ(names, searched);
  EXPECT_TRUE(DosFolderEntries("C:\\PICS\\A.GIF").empty());  // a file is no folder
  EXPECT_TRUE(DosFolderEntries("C:\\NOPE").empty());
  EXPECT_EQ(DosFolderEntries("").size(), DosFolderEntries("C:\\").size());
}

// Why a start folder cannot be used is said as the host says it. Permissions bind only a
// user other than root, so the machine starts in a child that becomes one.
TEST_F(DosFolderTest, AStartFolderTheUserMayNotReadSaysPermissionDenied) {
  fs::permissions(base_, fs::perms(0755));
  fs::create_directories(c_ / "noread");
  fs::permissions(c_ / "noread", fs::perms(0311));
  fs::create_directories(c_ / "nosearch" / "inner");
  fs::permissions(c_ / "nosearch", fs::perms(0600));
  const struct {
    fs::path Working;
    std::string Said;
  } cases[] = {
      {c_ / "noread", "working directory " + (c_ / "noread").string() + ": permission denied"},
      {c_ / "nosearch" / "inner",
       "working directory " + (c_ / "nosearch" / "inner").string() + ": permission denied"},
      {c_ / "missing", "working directory " + (c_ / "missing").string() + ": not found"},
  };
  for (const auto& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      if (::geteuid() == 0 &&
          (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
        _exit(2);
      MachineSetup setup;
      setup.Drives = {{'C', c_.string()}};
      setup.WorkingDirectory = c.Working.string();
      std::string error;
      const bool started = MachineReset(setup, &error);
      if (::write(pipeFds[1], error.data(), error.size()) < 0) _exit(3);
      _exit(started ? 1 : 0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      said.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.Working;
    EXPECT_EQ(said, c.Said);
  }
}

}  // namespace
