#pragma once
// A byte stream straight on a file descriptor that its caller opened and closes. The coders
// move 256 KiB at a time, so no buffer of its own is needed. Writes past `maxBytes` are
// refused, so that a stream that decodes to more than its file may hold cannot fill the disk.
#include <cstdint>
#include <limits>
#include <string>

#include "codec/byte_stream.h"

namespace rivu {

class TDescriptorStream : public TByteStream {
 public:
  TDescriptorStream(int fd, std::string name,
                    uint64_t maxBytes = std::numeric_limits<uint64_t>::max())
      : fd_(fd), name_(std::move(name)), max_(maxBytes) {}

  // Throw rivu::Error "Cannot read file "NAME". TEXT" / "Cannot write file "NAME". TEXT", and
  // "decoded data too large (more than N bytes)" past the limit.
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;

  uint64_t Written() const { return written_; }
  // The errno of the last failed write (0: none), so that a caller can tell a full disk.
  int WriteError() const { return writeError_; }

 private:
  int writeError_ = 0;
  int fd_;
  std::string name_;
  uint64_t max_;
  uint64_t written_ = 0;
};

}  // namespace rivu
