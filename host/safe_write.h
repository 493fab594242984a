// Writing a whole file to a path the user named, without ever destroying what is there by
// mistake. Every capture (PNG, text, anything later) goes through WriteFileSafely.
#pragma once

#include <cstddef>
#include <string>

inline constexpr int DefaultStallMilliseconds = 10000;

struct SafeWriteState {
  // How long a device or FIFO may take no bytes before the write gives up.
  int StallMilliseconds = DefaultStallMilliseconds;
};
extern SafeWriteState SafeWrite;

// What WriteFileSafely does with each kind of path:
//  - "-": the bytes go to standard output.
//  - a regular file, or no file yet: the bytes go into a new temporary file in the same
//    folder (created with O_EXCL, so a link planted there is never followed) which is
//    then renamed over the path; a reader never sees half a file, and the mode (and, as
//    root, the owner) of a file replaced is kept. A temporary file is removed on every
//    way out, signals that end the process included.
//  - a symbolic link: written through, so the link stays and its target (existing or to
//    be made) gets the bytes, as above.
//  - a character device or a FIFO (e.g. /dev/null, /dev/stdout, a pipe): written in place,
//    never truncated or replaced. A FIFO with no reader is refused rather than waited on,
//    and a reader that takes nothing for SafeWrite.StallMilliseconds ends the write.
//  - anything else (folder, block device, socket): refused.
// What is replaced is the very file that was looked at: the replacement is an atomic
// exchange with what the name holds then, checked, and undone if that is no longer the
// file (a device or link swapped in meanwhile is never replaced).
// False with "cannot write PATH: reason" in error.
bool WriteFileSafely(const std::string& path, const void* data, size_t size,
                     std::string* error = nullptr);

// The same for a name that must be new (a screenshot's): written through a temporary file
// as above, then put in place only if nothing has that name, not even a file made
// meanwhile. A taken name fails with *taken set, and what is there is left alone.
bool WriteNewFileSafely(const std::string& path, const void* data, size_t size, bool* taken,
                        std::string* error = nullptr);

// All SIZE bytes to the descriptor, again after a signal; false on a failure, errno saying
// why (EIO when the descriptor takes nothing).
bool WriteWhole(int fd, const void* data, size_t size);
// Up to SIZE bytes from the descriptor, again after a signal, stopping early only at the
// end of the file: how many came, or -1 on a failure, errno saying why.
ssize_t ReadWhole(int fd, void* data, size_t size);
