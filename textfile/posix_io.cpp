/*
 * Moves bytes between memory and a descriptor: the write repeats until the host has taken all, the
 * read stops after one successful transfer.
 */
#include "textfile/posix_io.h"

#include <unistd.h>
#include <cerrno>

namespace textfile {

int writeAll(int fd, const char* bytes, std::size_t count, std::size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = ::write(fd, bytes + written, count - written);
    if (n < 0) {
      // Interrupted before any byte moved, so the same range is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // a device that takes nothing more is full
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int readSome(int fd, char* buffer, std::size_t capacity, std::size_t& got) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, capacity);
    if (n < 0) {
      if (errno == EINTR) continue;
      got = 0;
      return errno;
    }
    // May be less than capacity before the file's end; only 0 means the end.
    got = static_cast<std::size_t>(n);
    return 0;
  }
}

}  // namespace textfile
