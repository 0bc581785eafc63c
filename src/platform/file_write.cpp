/*
 * Routes every content write through one process-wide budget of simulated free space: a write
 * first reserves bytes from gBytesLeft, writes at most that many, then returns the unwritten part.
 * Concurrent writers share the budget through compare-and-swap loops.
 */
#include "platform/file_write.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace rivu {
namespace {

constexpr int64_t kNoLimit = -1;
// Bytes the simulated disk still takes; kNoLimit when no disk is simulated.
std::atomic<int64_t> gBytesLeft{kNoLimit};

// Takes up to `count` bytes from the simulated free space; returns how many may be written.
size_t Reserve(size_t count) {
  int64_t left = gBytesLeft.load();
  // A failed compare_exchange_weak reloads `left`, so the loop retries on the fresh value. With 10
  // bytes left and count 25, take is 10, the counter drops to 0 and only 10 bytes are written.
  while (left != kNoLimit) {
    const int64_t take = std::min<int64_t>(left, static_cast<int64_t>(count));
    if (gBytesLeft.compare_exchange_weak(left, left - take)) return static_cast<size_t>(take);
  }
  return count;
}

// Returns reserved bytes that were not written.
void GiveBack(size_t count) {
  int64_t left = gBytesLeft.load();
  // Nothing is added back once the simulation has ended, so kNoLimit is left as it is.
  while (left != kNoLimit && count != 0) {
    if (gBytesLeft.compare_exchange_weak(left, left + static_cast<int64_t>(count))) return;
  }
}

}  // namespace

ssize_t WriteFileAt(int fd, const void* data, size_t count, uint64_t offset) {
  if (count == 0) return 0;
  const size_t allowed = Reserve(count);
  if (allowed == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t n = ::pwrite(fd, data, allowed, static_cast<off_t>(offset));
  // The write's errno is kept across GiveBack so that the caller sees it.
  const int error = errno;
  GiveBack(n < 0 ? allowed : allowed - static_cast<size_t>(n));
  errno = error;
  return n;
}

bool WriteAllToFile(int fd, const void* data, size_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const size_t allowed = Reserve(count);
    if (allowed == 0) {
      errno = ENOSPC;
      return false;
    }
    const ssize_t n = ::write(fd, p, allowed);
    if (n < 0 && errno == EINTR) {
      GiveBack(allowed);
      continue;
    }
    if (n <= 0) {
      // A write that returns 0 made no progress; it is reported as ENOSPC so that the loop cannot
      // spin.
      const int error = n == 0 ? ENOSPC : errno;
      GiveBack(allowed);
      errno = error;
      return false;
    }
    GiveBack(allowed - static_cast<size_t>(n));
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void SimulateDiskFull(std::optional<uint64_t> bytesLeft) {
  gBytesLeft = bytesLeft ? static_cast<int64_t>(*bytesLeft) : kNoLimit;
}

}  // namespace rivu
