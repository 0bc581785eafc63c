/*
 * Reads and writes a caller-owned file descriptor with no buffering: Read loops until `count`
 * bytes arrive or the file ends, and Write checks the byte limit before handing the whole block to
 * WriteAllToFile.
 */
#include "codec/descriptor_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu {

size_t TDescriptorStream::Read(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    // An interrupted call is retried, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("Cannot read file \"" + name_ + "\". " + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t TDescriptorStream::Write(const void* buffer, size_t count) {
  // Compared as `max_ - written_` so the sum cannot overflow; written_ never passes max_.
  if (count > max_ - written_) {
    throw Error("decoded data too large (more than " + std::to_string(max_) + " bytes)");
  }
  if (!WriteAllToFile(fd_, buffer, count)) {
    writeError_ = errno;
    throw Error("Cannot write file \"" + name_ + "\". " + std::strerror(errno));
  }
  written_ += count;
  return count;
}

}  // namespace rivu
