/*
 * Gets the machine ready to open on what the user named. A start path becomes a resolved working
 * directory, with a drive letter added when no drive holds it, and a file's name is then turned
 * into the key presses that pick it from the program's list. A picture on standard input is first
 * kept in a temporary folder of its own, which lasts until RemoveStdinPicture. Standard input can
 * afterwards be switched to the controlling terminal, so that keys can still be read.
 */
#include "host/start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/safe_write.h"
#include "platform/dos.h"

namespace {

// What the list holds and shows: the scan stops at 256 names; the grid has 16 rows of 5.
constexpr size_t ListedNames = 256;
constexpr size_t ShownNames = 80;
constexpr size_t GridColumns = 5;

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace

// An empty start path succeeds and changes nothing. On success file is the last part of the path,
// or empty when the path is a folder.
bool PrepareStartFolder(HostOptions& options, std::string& file, std::string* error) {
  file.clear();
  const std::string& path = options.StartPath;
  if (path.empty()) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(error, path + ": " + std::strerror(errno));
  std::string folder = path;
  if (S_ISREG(st.st_mode)) {
    const size_t slash = path.find_last_of('/');
    // "pic.gif" gives ".", "/pic.gif" gives "/" and "a/pic.gif" gives "a".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
  } else if (!S_ISDIR(st.st_mode)) {
    return Fail(error, path + ": neither a folder nor a file");
  }
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return Fail(error, folder + ": " + std::strerror(errno));

  auto& drives = options.Machine.Drives;
  // Without --drive the host root is C, which holds every folder.
  const bool held = drives.empty() || std::any_of(drives.begin(), drives.end(), [&](auto& d) {
                      char root[PATH_MAX];
                      // Both sides are resolved, so links in either path don't upset the
                      // comparison; a root that cannot be resolved counts as not holding the
                      // folder.
                      return ::realpath(d.second.c_str(), root) && HostPathInside(real, root);
                    });
  // Set before GiveStartFolderADrive, which takes the folder from here.
  options.Machine.WorkingDirectory = real;
  if (!held && !GiveStartFolderADrive(options))
    return Fail(error, std::string(real) + ": no drive letter is left for it");
  return true;
}

// False covers three cases: no start folder, a folder that is already some drive's root, and no
// letter left from C to Z.
bool GiveStartFolderADrive(HostOptions& options) {
  auto& drives = options.Machine.Drives;
  const std::string& folder = options.Machine.WorkingDirectory;
  if (options.StartPath.empty() || folder.empty()) return false;
  if (std::any_of(drives.begin(), drives.end(), [&](auto& d) { return d.second == folder; }))
    return false;                                     // it has one already
  // Written out before the folder is added, since the list is no longer empty after that; the
  // folder then gets D.
  if (drives.empty()) drives.emplace_back('C', "/");  // the drive the machine gives by itself
  char letter = 'C';
  while (letter <= 'Z' &&
         std::any_of(drives.begin(), drives.end(), [&](auto& d) { return d.first == letter; }))
    ++letter;
  if (letter > 'Z') return false;
  drives.emplace_back(letter, folder);
  return true;
}

bool KeysToShowFile(const std::string& file, std::string& keys, std::string* error) {
  const std::vector<FolderEntry> entries = DosFolderEntries("");
  const auto seen = std::find_if(entries.begin(), entries.end(),
                                 [&](const FolderEntry& e) { return e.HostName == file; });
  if (seen == entries.end()) return Fail(error, file + ": not seen by DOS in its folder");
  const std::string name = seen->Name;
  if (!DosNameMatches("*.gif", name))
    return Fail(error, file + ": DOS calls it " + name + ", and the list shows *.gif names only");
  // The search hands the names out in this order and the scan keeps the first 256.
  std::vector<std::string> listed;
  // The cut at 256 comes before the sort, so it follows the search order and not the alphabet.
  for (const FolderEntry& e : entries)
    if (DosNameMatches("*.gif", e.Name) && listed.size() < ListedNames) listed.push_back(e.Name);
  // The program's order: byte by byte, the shorter name first when one begins the other.
  std::sort(listed.begin(), listed.end());
  // A name lost to the cut is not found, which makes index 256 and fails the next check too.
  const size_t index = size_t(std::find(listed.begin(), listed.end(), name) - listed.begin());
  if (index >= ShownNames) {
    return Fail(error, file + " (" + name + ") is not among the 80 names the list shows");
  }
  keys.clear();
  // Counted from the first cell, row by row: index 13 is two Downs (13 / 5) and three Rights (13 %
  // 5).
  for (size_t i = 0; i < index / GridColumns; ++i) keys += "<Down>";
  for (size_t i = 0; i < index % GridColumns; ++i) keys += "<Right>";
  keys += "<Enter>";
  return true;
}

// All input is read and checked before anything is made on disk. On failure picture is left empty;
// on success its folder and file stay until RemoveStdinPicture.
bool ReadStdinPicture(int fd, StdinPicture& picture, std::string* error) {
  picture = StdinPicture{};
  if (::isatty(fd))
    return Fail(error,
                "standard input is a terminal: 'pictora -' shows a GIF file piped or "
                "redirected into it ('pictora - < picture.gif')");
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Fail(error, std::string("cannot read standard input: ") + std::strerror(errno));
    if (n == 0) break;
    // One byte past the limit tells a picture too big from one exactly at it.
    if (bytes.size() + size_t(n) > StdinPictureLimit)
      return Fail(error,
                  "standard input holds more than 16 MiB: no picture the program reads is "
                  "that big");
    bytes.append(chunk, size_t(n));
  }
  if (bytes.empty()) return Fail(error, "standard input is empty: no picture to show");

  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is unset, empty or relative is passed over for /tmp.
  std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pictora-stdin-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so folder holds the real name afterwards.
  if (!::mkdtemp(folder.data()))
    return Fail(error, "cannot make a folder for standard input's picture: " +
                           std::string(std::strerror(errno)));
  // Recorded before the file is opened, so that RemoveStdinPicture can clear up after a failed
  // write.
  picture.Folder = folder;
  picture.File = folder + "/" + StdinPictureName;
  const int out =
      ::open(picture.File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = out >= 0 && WriteWhole(out, bytes.data(), bytes.size());
  // Kept now because close and the removal below may change errno.
  const int saved = errno;
  if (out >= 0 && ::close(out) != 0) written = false;
  if (!written) {
    RemoveStdinPicture(picture);
    return Fail(error,
                "cannot keep standard input's picture: " + std::string(std::strerror(saved)));
  }
  return true;
}

void RemoveStdinPicture(StdinPicture& picture) {
  // The file goes first, as rmdir takes only an empty folder. Clearing the picture makes a second
  // call do nothing.
  if (picture.Folder.empty()) return;
  ::unlink(picture.File.c_str());
  ::rmdir(picture.Folder.c_str());
  picture = StdinPicture{};
}

bool HasControllingTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool KeysFromControllingTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // Descriptor 0 now reads the terminal, so a picture piped in must have been read before this.
  const bool moved = ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
  ::close(fd);
  return moved;
}
