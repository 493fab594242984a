#include "platform/host_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#if defined(SYS_openat2)
#define PICTORA_HAVE_OPENAT2 1
#endif
#endif

namespace {

constexpr int MaxLinkHops = 40;  // as the kernel's own limit
// A component that turns into a link between its check and its open is looked at again,
// this many times at most.
constexpr int MaxRetries = 8;

std::deque<std::string> Split(const std::string& path) {
  const std::vector<std::string> parts = SplitPath(path, "/");
  return std::deque<std::string>(parts.begin(), parts.end());
}

// Where a path ends: the folders walked below the root (each opened without following a
// link) and the last name in the last of them, not a link when looked at; an empty name
// means the last folder itself.
struct Place {
  std::vector<HostFd> Below;
  std::string Leaf;
  int Folder(const HostRoot& root) const { return Below.empty() ? root.Fd : Below.back().Get(); }
};

bool Resolve(const HostRoot& root, const std::string& relative, Place& place, int& error) {
  std::deque<std::string> queue = Split(relative);
  place = Place{};
  int hops = 0;
  while (!queue.empty()) {
    std::string part = std::move(queue.front());
    queue.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (place.Below.empty()) {  // above the root is outside
        error = EXDEV;
        return false;
      }
      place.Below.pop_back();
      continue;
    }
    const int folder = place.Folder(root);
    char target[PATH_MAX];
    const ssize_t n = readlinkat(folder, part.c_str(), target, sizeof target - 1);
    if (n >= 0) {
      if (++hops > MaxLinkHops || n == 0) {
        error = n == 0 ? ENOENT : ELOOP;
        return false;
      }
      std::string link(target, size_t(n));
      if (link[0] == '/') {
        // Absolute: only a target below the root's real path stays inside.
        if (!HostPathInside(link, root.Real)) {
          error = EXDEV;
          return false;
        }
        link = link.substr(root.Real == "/" ? 1 : root.Real.size());
        place.Below.clear();
      }
      std::deque<std::string> parts = Split(link);
      queue.insert(queue.begin(), parts.begin(), parts.end());
      continue;
    }
    if (errno != EINVAL) {  // EINVAL: there, and not a link
      error = errno;
      return false;
    }
    if (queue.empty()) {
      place.Leaf = part;
      return true;
    }
    const int fd = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP && ++hops <= MaxLinkHops) {  // became a link since: look again
        queue.push_front(part);
        continue;
      }
      error = errno;
      return false;
    }
    place.Below.emplace_back(fd);
  }
  return true;
}

#ifdef PICTORA_HAVE_OPENAT2
// The kernel's own walk beneath the root. Invalid with *fallBack set when the walk below
// must decide instead: no openat2 here, or a path it refuses that may still stay inside
// (an absolute link below the root, a path too long for one call).
HostFd OpenWithKernel(const HostRoot& root, const std::string& relative, int flags, int& error,
                      bool& fallBack) {
  open_how how{};
  how.flags = uint64_t(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* path = relative.empty() ? "." : relative.c_str();
  const long fd = syscall(SYS_openat2, root.Fd, path, &how, sizeof how);
  if (fd >= 0) return HostFd(int(fd));
  error = errno;
  fallBack = error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG ||
             error == EXDEV || error == ELOOP || error == ENAMETOOLONG || error == EAGAIN;
  return HostFd();
}
#endif

}  // namespace

std::vector<std::string> SplitPath(const std::string& path, std::string_view separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(separators, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void HostFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool HostPathInside(const std::string& real, const std::string& root) {
  if (root == "/") return !real.empty() && real[0] == '/';
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          real[root.size()] == '/');
}

HostFd OpenBeneath(const HostRoot& root, const std::string& relative, int flags, int* error) {
  int code = 0;
#ifdef PICTORA_HAVE_OPENAT2
  bool fallBack = false;
  HostFd fast = OpenWithKernel(root, relative, flags, code, fallBack);
  if (fast.Valid() || !fallBack) {
    if (error) *error = code;
    return fast;
  }
#endif
  for (int attempt = 0; attempt < MaxRetries; ++attempt) {
    Place place;
    if (!Resolve(root, relative, place, code)) break;
    const int folder = place.Folder(root);
    const char* leaf = place.Leaf.empty() ? "." : place.Leaf.c_str();
    const int fd = openat(folder, leaf, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return HostFd(fd);
    code = errno;
    if (code != ELOOP) break;  // ELOOP: the leaf became a link since it was looked at
  }
  if (error) *error = code;
  return HostFd();
}

bool StatBeneath(const HostRoot& root, const std::string& relative, struct stat& st, int* error) {
  int code = 0;
  for (int attempt = 0; attempt < MaxRetries; ++attempt) {
    Place place;
    if (!Resolve(root, relative, place, code)) break;
    const int folder = place.Folder(root);
    if (place.Leaf.empty()) {
      if (fstat(folder, &st) == 0) return true;
      code = errno;
      break;
    }
    if (fstatat(folder, place.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      code = errno;
      break;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    code = ELOOP;  // became a link since: look again
  }
  if (error) *error = code;
  return false;
}
