#include "host/safe_write.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>

namespace {

// Signals whose default action ends the process: while a temporary file exists, their
// handler removes it first. SIGXFSZ is among them, so a full quota leaves nothing behind.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr int EndingSignalCount = int(sizeof EndingSignals / sizeof EndingSignals[0]);

// The temporary file being written. A signal handler can reach nothing but globals, so
// this is one; it is only ever armed for the length of one WriteFileSafely.
struct PendingTemporary {
  char Path[PATH_MAX + 1];
  volatile sig_atomic_t Armed;
  struct sigaction Previous[EndingSignalCount];
};
PendingTemporary Pending;

constexpr int MaxLinkHops = 40;  // as the kernel's own limit

std::string Reason(int code) { return std::strerror(code); }

bool Fail(std::string* error, const std::string& path, const std::string& reason) {
  if (error) *error = "cannot write " + path + ": " + reason;
  return false;
}

void OnEndingSignal(int signal, siginfo_t* info, void* context) {
  int i = 0;
  while (i < EndingSignalCount && EndingSignals[i] != signal) ++i;
  if (i == EndingSignalCount) return;
  const struct sigaction& previous = Pending.Previous[i];
  if (previous.sa_flags & SA_SIGINFO) {
    // The program's own handler decides; if it returns, the write goes on.
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  // The process ends: take the temporary file with it, then end as the signal would.
  if (Pending.Armed) unlink(Pending.Path);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : EndingSignals) sigaddset(&set, s);
  return set;
}

void InstallHandlers() {
  struct sigaction ours {};
  ours.sa_sigaction = OnEndingSignal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  for (int i = 0; i < EndingSignalCount; ++i)
    sigaction(EndingSignals[i], &ours, &Pending.Previous[i]);
}

void RestoreHandlers() {
  for (int i = 0; i < EndingSignalCount; ++i)
    sigaction(EndingSignals[i], &Pending.Previous[i], nullptr);
}

bool WriteAll(int fd, const void* data, size_t size, int& code) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows the links of a chain that ends at no file, to the name that is to be made.
bool FollowDanglingLinks(std::string& path, int& code) {
  for (int hop = 0; hop < MaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      code = errno;
      return code == ENOENT;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX + 1];
    const ssize_t n = readlink(path.c_str(), target, PATH_MAX);
    if (n < 0) {
      code = errno;
      return false;
    }
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : Folder(path) + "/" + target;
  }
  code = ELOOP;
  return false;
}

// Puts the temporary file at target only when no file has that name: 0 or an errno
// (EEXIST for a taken name).
int RenameNoReplace(const char* from, const char* target) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails just as atomically on a taken name.
  if (link(from, target) != 0) return errno;
  unlink(from);
  return 0;
}

// A regular file (or none yet) at target: a temporary file beside it, renamed over it.
// existing: the file replaced, whose mode and owner the new one keeps; null for a new one.
// taken: when not null, target must stay as it is if it exists by the time of the rename,
// and *taken tells whether it did.
bool WriteReplacing(const std::string& shown, const std::string& target,
                    const struct stat* existing, const void* data, size_t size, std::string* error,
                    bool* taken = nullptr) {
  std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  if (base.size() > 200) base.resize(200);  // room for the suffix within a name's limit
  const std::string pattern = Folder(target) + "/." + base + ".XXXXXX";
  if (pattern.size() > PATH_MAX) return Fail(error, shown, Reason(ENAMETOOLONG));

  const sigset_t ending = EndingSet();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &ending, &saved);
  InstallHandlers();
  std::memcpy(Pending.Path, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(Pending.Path);  // O_CREAT|O_EXCL: a link at the name is never followed
  const int openCode = errno;
  if (fd >= 0) Pending.Armed = 1;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (fd < 0) {
    RestoreHandlers();
    return Fail(error, shown, Reason(openCode));
  }

  int code = 0;
  bool ok = WriteAll(fd, data, size, code);
  if (ok) {
    if (existing) {
      if (geteuid() == 0 && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        // A file system without owners: the new file stays root's.
      }
      ok = fchmod(fd, existing->st_mode & 07777) == 0;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    if (!ok) code = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  sigprocmask(SIG_BLOCK, &ending, &saved);
  if (ok && taken) {
    code = RenameNoReplace(Pending.Path, target.c_str());
    ok = code == 0;
    *taken = code == EEXIST;
  } else if (ok && rename(Pending.Path, target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) unlink(Pending.Path);
  Pending.Armed = 0;
  RestoreHandlers();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return ok ? true : Fail(error, shown, Reason(code));
}

// A device or FIFO: opened as it is, never created, truncated or replaced.
bool WriteInPlace(const std::string& shown, int fd, const void* data, size_t size,
                  std::string* error) {
  // A reader that went away gives EPIPE here rather than ending the whole program.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  int code = 0;
  const bool ok = WriteAll(fd, data, size, code);
  sigaction(SIGPIPE, &previous, nullptr);
  return ok ? true : Fail(error, shown, Reason(code));
}

bool WriteDevice(const std::string& path, const void* data, size_t size, std::string* error) {
  // Not blocking on the open: a FIFO nobody reads would otherwise hang the program.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Fail(error, path, errno == ENXIO ? "no process reads the FIFO" : Reason(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    close(fd);
    return Fail(error, path, "it changed while being opened");
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const bool ok = WriteInPlace(path, fd, data, size, error);
  if (close(fd) != 0 && ok) return Fail(error, path, Reason(errno));
  return ok;
}

}  // namespace

bool WriteFileSafely(const std::string& path, const void* data, size_t size, std::string* error) {
  if (path == "-") return WriteInPlace("standard output", STDOUT_FILENO, data, size, error);
  if (path.empty()) return Fail(error, path, Reason(ENOENT));

  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int code = errno;
    if (code != ENOENT) return Fail(error, path, Reason(code));
    std::string target = path;
    if (!FollowDanglingLinks(target, code)) return Fail(error, path, Reason(code));
    return WriteReplacing(path, target, nullptr, data, size, error);
  }
  if (S_ISREG(st.st_mode)) {
    struct stat own;
    if (lstat(path.c_str(), &own) != 0) return Fail(error, path, Reason(errno));
    if (!S_ISLNK(own.st_mode)) return WriteReplacing(path, path, &st, data, size, error);
    // Through the link to the file it names; the kernel resolves links such as /dev/stdout
    // into a regular file, and the name must still be that very file.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return Fail(error, path, Reason(errno));
    const std::string target = real;
    std::free(real);
    struct stat there;
    if (stat(target.c_str(), &there) != 0 || there.st_dev != st.st_dev ||
        there.st_ino != st.st_ino) {
      return Fail(error, path, "the file it leads to has no name to replace");
    }
    return WriteReplacing(path, target, &st, data, size, error);
  }
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return WriteDevice(path, data, size, error);
  if (S_ISDIR(st.st_mode)) return Fail(error, path, Reason(EISDIR));
  if (S_ISBLK(st.st_mode)) return Fail(error, path, "a block device is not written");
  return Fail(error, path, "neither a file nor a character device or FIFO");
}

bool WriteNewFileSafely(const std::string& path, const void* data, size_t size, bool* taken,
                        std::string* error) {
  *taken = false;
  if (path.empty() || path == "-") return Fail(error, path, Reason(EINVAL));
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    *taken = true;
    return Fail(error, path, Reason(EEXIST));
  }
  if (errno != ENOENT) return Fail(error, path, Reason(errno));
  return WriteReplacing(path, path, nullptr, data, size, error, taken);
}
