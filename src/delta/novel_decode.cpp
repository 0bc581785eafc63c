/*
 * Connects two byte streams to DecodeLzmaStream. RangeReader hands out one byte range of the delta
 * file through positional reads, and SpanWriter copies the decoded output into the caller's
 * buffer, throwing before any write would overrun it. DecodeNovelBytes then requires that the
 * buffer came out exactly full.
 */
#include "delta/novel_decode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "codec/byte_stream.h"
#include "codec/lzma_file.h"
#include "platform/error.h"
#include "platform/read_at.h"

namespace rivu::delta {

namespace {

// The bytes [offset, offset + size) of a file, read in order.
class RangeReader : public TByteStream {
 public:
  RangeReader(int fd, uint64_t offset, uint64_t size) : fd_(fd), next_(offset), left_(size) {}

  size_t Read(void* buffer, size_t count) override {
    // Never asks for more than the range has left, so the decoder sees 0 at the range's end even
    // when the file goes on.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, left_));
    // A short read is returned as it is. A 0 from the file's own end ends the stream early, which
    // the filled check in DecodeNovelBytes catches.
    const ssize_t got = ReadAt(fd_, buffer, want, next_);
    if (got < 0) throw ErrnoError("cannot read the delta", "", errno);
    const size_t done = static_cast<size_t>(got);
    next_ += done;
    left_ -= done;
    return done;
  }
  size_t Write(const void*, size_t) override { throw Error("the delta is read only"); }

 private:
  int fd_;
  uint64_t next_, left_;
};

// Fills a fixed stretch of memory and refuses to write past its end.
class SpanWriter : public TByteStream {
 public:
  explicit SpanWriter(std::span<char> out) : out_(out) {}

  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    // Compares against the remaining room instead of computing filled_ + count, so nothing can
    // wrap. For example, a buffer of 100 with 90 filled refuses a write of 11.
    if (count > out_.size() - filled_) {
      throw Error("the new bytes decode to more than the " + std::to_string(out_.size()) +
                  " announced");
    }
    std::memcpy(out_.data() + filled_, buffer, count);
    filled_ += count;
    return count;
  }
  size_t filled() const { return filled_; }

 private:
  std::span<char> out_;
  size_t filled_ = 0;
};

}  // namespace

void DecodeNovelBytes(int deltaFd, uint64_t offset, uint64_t packedSize, std::span<char> out,
                      std::stop_token stop) {
  RangeReader in(deltaFd, offset, packedSize);
  SpanWriter written(out);
  DecodeLzmaStream(in, written, stop);
  // Fewer bytes than announced is an error too, since the whole span is required to hold decoded
  // bytes.
  if (written.filled() != out.size()) {
    throw Error("the new bytes are cut short: " + std::to_string(written.filled()) + " of " +
                std::to_string(out.size()));
  }
}

}  // namespace rivu::delta
