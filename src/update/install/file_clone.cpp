#include "update/install/file_clone.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace rivu {
namespace {

// Errors with which a file system (or the kernel) says it does not offer a way of copying, as
// opposed to a failure of the bytes themselves.
bool NotOffered(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL ||
         error == ENOSYS || error == EBADF || error == ENOTSUP;
}

CloneResult Failed(CloneMethod method, const std::string& what, int error) {
  CloneResult result;
  result.method = method;
  result.reason = ErrnoMessage(what, "", error);
  return result;
}

CloneResult Stopped(CloneMethod method) {
  CloneResult result;
  result.method = method;
  result.stopped = true;
  result.reason = "stopped";
  return result;
}

CloneResult Done(CloneMethod method) {
  CloneResult result;
  result.ok = true;
  result.method = method;
  return result;
}

// Whatever an attempt that was refused half-way wrote goes before the next way starts.
bool Empty(int to) {
  return ::ftruncate(to, 0) == 0;
}

CloneResult ReadWrite(int from, int to, std::stop_token stop) {
  std::vector<char> buffer(1 << 20);
  for (uint64_t offset = 0;;) {
    if (stop.stop_requested()) return Stopped(CloneMethod::kReadWrite);
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(CloneMethod::kReadWrite, "read", errno);
    if (n == 0) return Done(CloneMethod::kReadWrite);
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::pwrite(to, buffer.data() + put, static_cast<size_t>(n - put),
                                 static_cast<off_t>(offset + static_cast<uint64_t>(put)));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Failed(CloneMethod::kReadWrite, "write", w < 0 ? errno : EIO);
      put += w;
    }
    offset += static_cast<uint64_t>(n);
  }
}

}  // namespace

int KernelCloneCalls::Reflink(int from, int to) {
  return ::ioctl(to, FICLONE, from) == 0 ? 0 : errno;
}

ssize_t KernelCloneCalls::CopyRange(int from, int to, uint64_t offset, size_t count) {
  off_t in = static_cast<off_t>(offset), out = static_cast<off_t>(offset);
  return ::copy_file_range(from, &in, to, &out, count, 0);
}

CloneResult CloneFile(int from, int to, CloneCalls& calls, std::stop_token stop) {
  const int refused = calls.Reflink(from, to);
  if (refused == 0) return Done(CloneMethod::kReflink);
  if (!NotOffered(refused)) return Failed(CloneMethod::kReflink, "reflink", refused);
  constexpr size_t kChunk = size_t{16} << 20;
  for (uint64_t offset = 0;;) {
    if (stop.stop_requested()) return Stopped(CloneMethod::kCopyRange);
    const ssize_t n = calls.CopyRange(from, to, offset, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Done(CloneMethod::kCopyRange);
    if (n > 0) {
      offset += static_cast<uint64_t>(n);
      continue;
    }
    const int error = errno;
    // Refused outright, or by a file system that takes it only for some ranges: the plain way
    // copies everything again.
    if (!NotOffered(error)) return Failed(CloneMethod::kCopyRange, "copy", error);
    if (!Empty(to)) return Failed(CloneMethod::kReadWrite, "truncate", errno);
    return ReadWrite(from, to, stop);
  }
}

}  // namespace rivu
