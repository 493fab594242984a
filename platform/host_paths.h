// Host files reached only from a folder's descriptor, one component at a time, so that no
// path ever leads outside that folder, not even while links are being swapped under it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

// A host descriptor with one owner, closed with it.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(other.Release()) {}
  HostFd& operator=(HostFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A folder that nothing may leave: its descriptor and its real path, against which the
// absolute targets of links are checked.
struct HostRoot {
  int Fd;
  const std::string& Real;
};

// The non-empty parts of a path between any of the separators: "/" for host paths, "\\/"
// for DOS's.
std::vector<std::string> SplitPath(const std::string& path, std::string_view separators);

// Whether a real host path is the root folder or lies below it.
bool HostPathInside(const std::string& real, const std::string& root);

// relative: host names joined by '/', below the root; "" is the root itself. Links are
// followed only while every step stays inside the root (an absolute target must lie below
// its real path; ".." never climbs above it); at most 40 links. Where the kernel can do it
// (openat2 with RESOLVE_BENEATH) it does; otherwise, and for what it refuses (absolute
// targets), the walk does, with O_NOFOLLOW at every component.
// OpenBeneath: the object with open flags (O_CLOEXEC added); invalid with the errno in
// *error (EXDEV: the path leads outside).
HostFd OpenBeneath(const HostRoot& root, const std::string& relative, int flags, int* error);
// StatBeneath: what the path names, without opening it.
bool StatBeneath(const HostRoot& root, const std::string& relative, struct stat& st, int* error);
