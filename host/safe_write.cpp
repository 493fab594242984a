#include "host/safe_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <ctime>

SafeWriteState SafeWrite;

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
  if (WriteWhole(fd, data, size)) return true;
  code = errno;
  return false;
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

// The object a name holds, not following a link; false when there is none.
bool Look(int folder, const char* name, struct stat& st) {
  return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts the temporary file at name only when nothing has that name: 0 or an errno (EEXIST
// for a taken name).
int RenameNoReplace(int folder, const char* from, const char* name) {
  if (renameat2(folder, from, folder, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails just as atomically on a taken name.
  if (linkat(folder, from, folder, name, 0) != 0) return errno;
  unlinkat(folder, from, 0);
  return 0;
}

// Puts the temporary file (ours) at name in place of the regular file expected there. The
// two are exchanged in one step and what came out is looked at: the expected file is
// removed; anything else (a device, a link, another file swapped in since it was looked
// at) is put back and the write refused. "" or the reason.
std::string ReplaceExpected(int folder, const char* temporary, const char* name,
                            const struct stat& expected) {
  struct stat out;
  if (renameat2(folder, temporary, folder, name, RENAME_EXCHANGE) != 0) {
    const int code = errno;
    if (code == ENOENT) {  // the name went away meanwhile: a new file, then
      const int again = RenameNoReplace(folder, temporary, name);
      return again == 0 ? "" : again == EEXIST ? "it changed while being written" : Reason(again);
    }
    if (code != EINVAL && code != ENOSYS) return Reason(code);
    // A file system that cannot exchange: looked at once more just before the rename, the
    // best it allows.
    if (!Look(folder, name, out) || !S_ISREG(out.st_mode) || !SameObject(out, expected))
      return "it changed while being written";
    return renameat(folder, temporary, folder, name) == 0 ? "" : Reason(errno);
  }
  if (Look(folder, temporary, out) && S_ISREG(out.st_mode) && SameObject(out, expected)) {
    unlinkat(folder, temporary, 0);
    return "";
  }
  // Not the file that was looked at: back to the name it was at (the caller removes the
  // temporary name if it holds ours again).
  renameat2(folder, temporary, folder, name, RENAME_EXCHANGE);
  return "it changed while being written";
}

// Makes the temporary file beside name in folder: ".NAME.XXXXXX", created with O_EXCL so
// a link planted there is never followed. Its name goes to Pending.Path's end.
int MakeTemporary(int folder, const std::string& base, std::string& temporary) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t seed = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ uint64_t(getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = "." + base + ".";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      temporary += Letters[(seed >> 33) % (sizeof Letters - 1)];
    }
    const int fd = openat(folder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A regular file (or none yet) at target: a temporary file beside it, put in its place.
// existing: the file replaced, whose mode and owner the new one keeps and which must
// still be what the name holds; null for a new one (a regular file made meanwhile is
// replaced as if it had been there). taken: when not null, target must stay as it is if
// it exists by then, and *taken tells whether it did.
bool WriteReplacing(const std::string& shown, const std::string& target,
                    const struct stat* existing, const void* data, size_t size, std::string* error,
                    bool* taken = nullptr) {
  const size_t slash = target.rfind('/');
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string base = name;
  if (base.size() > 200) base.resize(200);  // room for the suffix within a name's limit
  const std::string folderPath = Folder(target);
  if (folderPath.size() + base.size() + 10 > PATH_MAX)
    return Fail(error, shown, Reason(ENAMETOOLONG));
  // Every name below is taken in this one folder, whatever its path leads to meanwhile.
  const int folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Fail(error, shown, Reason(errno));

  const sigset_t ending = EndingSet();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &ending, &saved);
  InstallHandlers();
  std::string temporary;
  const int fd = MakeTemporary(folder, base, temporary);
  const int openCode = errno;
  if (fd >= 0) {
    const std::string full = folderPath + "/" + temporary;
    std::memcpy(Pending.Path, full.c_str(), full.size() + 1);
    Pending.Armed = 1;
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (fd < 0) {
    RestoreHandlers();
    close(folder);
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
  struct stat ours {};
  if (ok && fstat(fd, &ours) != 0) {
    ok = false;
    code = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  std::string reason = ok ? "" : Reason(code);
  sigprocmask(SIG_BLOCK, &ending, &saved);
  if (ok && taken) {
    code = RenameNoReplace(folder, temporary.c_str(), name.c_str());
    *taken = code == EEXIST;
    if (code != 0) reason = Reason(code);
  } else if (ok) {
    struct stat expected {};
    if (existing) {
      expected = *existing;
    } else {
      code = RenameNoReplace(folder, temporary.c_str(), name.c_str());
      if (code == EEXIST) {  // made meanwhile: replaced only if it is a plain file
        if (!Look(folder, name.c_str(), expected) || !S_ISREG(expected.st_mode)) {
          reason = "it changed while being written";
        } else {
          existing = &expected;
        }
      } else if (code != 0) {
        reason = Reason(code);
      }
    }
    if (existing && reason.empty())
      reason = ReplaceExpected(folder, temporary.c_str(), name.c_str(), expected);
  }
  // The temporary name is removed while it holds the file written here, and only then:
  // after an exchange undone it may hold what someone else put at the name.
  struct stat left;
  if (Look(folder, temporary.c_str(), left)) {
    if (!ok || SameObject(left, ours))
      unlinkat(folder, temporary.c_str(), 0);
    else
      reason += "; what was put at the name meanwhile is left at " + folderPath + "/" + temporary;
  }
  Pending.Armed = 0;
  RestoreHandlers();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  close(folder);
  return reason.empty() ? true : Fail(error, shown, reason);
}

// Writes to a device or FIFO opened without blocking: a reader that takes nothing for the
// stall limit ends the write rather than holding the program for ever.
bool WriteUnblocked(int fd, const void* data, size_t size, std::string& reason) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      reason = Reason(errno);
      return false;
    }
    pollfd wait{fd, POLLOUT, 0};
    const int ready = poll(&wait, 1, SafeWrite.StallMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      const int ms = SafeWrite.StallMilliseconds;
      reason = "the reader took nothing for " +
               (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
      return false;
    }
    if (ready < 0) {
      reason = Reason(errno);
      return false;
    }
    // Ready (or an error the next write reports).
  }
  return true;
}

// "-": the standard output as the program was given it.
bool WriteStandardOutput(const void* data, size_t size, std::string* error) {
  // A reader that went away gives EPIPE here rather than ending the whole program.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  int code = 0;
  const bool ok = WriteAll(STDOUT_FILENO, data, size, code);
  sigaction(SIGPIPE, &previous, nullptr);
  return ok ? true : Fail(error, "standard output", Reason(code));
}

// A device or FIFO: opened as it is, never created, truncated or replaced.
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
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  std::string reason;
  const bool ok = WriteUnblocked(fd, data, size, reason);
  sigaction(SIGPIPE, &previous, nullptr);
  if (close(fd) != 0 && ok) return Fail(error, path, Reason(errno));
  return ok ? true : Fail(error, path, reason);
}

}  // namespace

bool WriteFileSafely(const std::string& path, const void* data, size_t size, std::string* error) {
  if (path == "-") return WriteStandardOutput(data, size, error);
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

ssize_t ReadWhole(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

bool WriteWhole(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}
