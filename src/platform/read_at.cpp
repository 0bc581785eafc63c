/*
 * Reads `size` bytes at `offset` with pread, going on after EINTR and short reads. It returns
 * fewer bytes only at end of file, and -1 on any other error.
 */
#include "platform/read_at.h"

#include <unistd.h>

#include <cerrno>

namespace rivu {

ssize_t ReadAt(int fd, void* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace rivu
