/*
 * Creates files by name relative to an open folder descriptor, and clears what an ended writer
 * left behind. One walker splits a relative path into steps and opens each from the descriptor of
 * the step before; writing makes missing folders on the way, cleaning up does not. Both build
 * temporary names from the same formula and the same limit of tries, so cleaning up finds what
 * writing left. Nothing is remembered between calls: the caller owns the descriptors it gets and
 * the one it passes in.
 */
#include "host/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/safe_write.h"

namespace {

constexpr int MaxTemporaryTries = 100;

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace

int OpenOutputFolder(const std::string& path, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // A failed create_directories skips open, so errno is read only when open itself failed. Links
  // in this path are followed, unlike those below the folder.
  const int fd = ec ? -1 : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "cannot make the output folder " + path + ": " +
                    (ec ? ec.message() : std::string(std::strerror(errno))));
  }
  return fd;
}

namespace {

// The folder at relative below folder, step by step, never through a link; each step made
// when missing if make says so.
int OpenSteps(int folder, const std::string& relative, bool make, std::string* error) {
  if (!relative.empty() && relative[0] == '/') {
    Fail(error, relative + ": not a path within the output folder");
    return -1;
  }
  // The walk closes each descriptor as it moves on, so it starts from a duplicate and the caller's
  // folder stays open.
  int at = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (at < 0) {
    Fail(error, std::strerror(errno));
    return -1;
  }
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string step = relative.substr(start, end - start);
    start = end + 1;
    // "a//b/./c" walks a, b, c.
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      close(at);
      Fail(error, relative + ": not a path within the output folder");
      return -1;
    }
    // EEXIST is no failure yet: the openat below decides whether what is there is a folder.
    if (make && mkdirat(at, step.c_str(), 0777) != 0 && errno != EEXIST) {
      Fail(error, "cannot make " + relative + ": " + std::strerror(errno));
      close(at);
      return -1;
    }
    // O_NOFOLLOW guards only the last component of a path, hence one step for each openat.
    const int next = openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may change errno.
    const int code = errno;
    close(at);
    if (next < 0) {
      Fail(error, "cannot open " + relative + ": " +
                      (code == ELOOP || code == ENOTDIR ? std::string("not a folder")
                                                        : std::string(std::strerror(code))));
      return -1;
    }
    at = next;
  }
  return at;
}

// The temporary file beside base that writer's try number n makes.
std::string TemporaryName(const std::string& base, pid_t writer, int n) {
  // For base "a.png", writer 41 and n 0: ".a.png.41-0". The cut at 200 bytes leaves room for the
  // numbers within the usual 255-byte limit.
  return "." + base.substr(0, 200) + "." + std::to_string(writer) + "-" + std::to_string(n);
}

}  // namespace

int OpenOutputSubfolder(int folder, const std::string& relative, std::string* error) {
  return OpenSteps(folder, relative, true, error);
}

void RemoveOutputTemporaries(int folder, const std::string& name, pid_t writer) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const int at = slash == std::string::npos
                     ? folder
                     : OpenSteps(folder, name.substr(0, slash), false, nullptr);
  if (at < 0) return;
  for (int n = 0; n < MaxTemporaryTries; ++n)
    unlinkat(at, TemporaryName(base, writer, n).c_str(), 0);
  if (at != folder) close(at);
}

bool WriteOutputFile(int folder, const std::string& name, const void* data, size_t size,
                     const std::string& shown, std::string* error) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..")
    return Fail(error, "cannot write " + shown + ": not a file name");
  int at = folder;
  if (slash != std::string::npos) {
    std::string reason;
    at = OpenOutputSubfolder(folder, name.substr(0, slash), &reason);
    if (at < 0) return Fail(error, "cannot write " + shown + ": " + reason);
  }
  // Beside the name, hidden, within a name's length; a name taken (planted, or another
  // writer's) is passed over for the next.
  std::string temporary;
  int fd = -1;
  for (int n = 0; n < MaxTemporaryTries && fd < 0; ++n) {
    temporary = TemporaryName(base, getpid(), n);
    fd = openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name is worth another try; another error would come back for each n.
    if (fd < 0 && errno != EEXIST) break;
  }
  int code = errno;
  bool ok = fd >= 0;
  if (ok) {
    ok = WriteWhole(fd, data, size);
    if (!ok) code = errno;
    // close can report a write error that came late, but an earlier error keeps its code.
    if (close(fd) != 0 && ok) {
      ok = false;
      code = errno;
    }
    if (ok && renameat(at, temporary.c_str(), at, base.c_str()) != 0) {
      ok = false;
      code = errno;
    }
    // Reached only when this call created the temporary file, so another writer's is not removed.
    if (!ok) unlinkat(at, temporary.c_str(), 0);
  }
  if (at != folder) close(at);
  if (ok) return true;
  return Fail(error, "cannot write " + shown + ": " +
                         (code == EISDIR ? std::string("a folder has its name")
                                         : std::string(std::strerror(code))));
}
