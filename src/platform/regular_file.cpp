/*
 * Opens a file for reading only when it is a regular file, and can read such a file through a
 * callback in fixed-size blocks. OpenRegularFileForReading hands each opened descriptor to
 * OnlyRegular, which checks its type with fstat; ReadFileInBlocks builds on both.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/error.h"
#include "platform/unique_fd.h"

namespace rivu {

UniqueFd OpenRegularFileForReading(const std::string& nativePath, struct stat* st) {
  return OnlyRegular(
      UniqueFd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)), st);
}

UniqueFd OnlyRegular(UniqueFd fd, struct stat* st) {
  if (!fd.Valid()) return fd;
  struct stat own {};
  struct stat& info = st ? *st : own;
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // The descriptor is closed before errno is set, so its close cannot overwrite the reason
    // reported.
    const int err = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    fd.Reset();
    errno = err;
  }
  return fd;
}

void ReadFileInBlocks(const std::string& nativePath, size_t blockSize,
                      const std::function<void(const unsigned char* data, size_t size)>& block) {
  const UniqueFd fd = OpenRegularFileForReading(nativePath);
  if (!fd.Valid()) throw ErrnoError("cannot open", nativePath, errno);
  ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer.get(), blockSize);
    // An interrupted read is retried, and a read of zero bytes marks the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ErrnoError("cannot read", nativePath, errno);
    if (got == 0) return;
    block(buffer.get(), static_cast<size_t>(got));
  }
}

}  // namespace rivu
