#include "delta/novel_decode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "codec/byte_stream.h"
#include "codec/lzma_file.h"
#include "platform/error.h"

namespace rivu::delta {

namespace {

// The bytes [offset, offset + size) of a file, read in order.
class RangeReader : public TByteStream {
 public:
  RangeReader(int fd, uint64_t offset, uint64_t size) : fd_(fd), next_(offset), left_(size) {}

  size_t Read(void* buffer, size_t count) override {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, left_));
    size_t done = 0;
    while (done < want) {
      const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, want - done,
                                static_cast<off_t>(next_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error(std::string("cannot read the delta: ") + std::strerror(errno));
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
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
                      const std::atomic<bool>* stop) {
  RangeReader in(deltaFd, offset, packedSize);
  SpanWriter written(out);
  DecodeLzmaStream(in, written, stop);
  if (written.filled() != out.size()) {
    throw Error("the new bytes are cut short: " + std::to_string(written.filled()) + " of " +
                std::to_string(out.size()));
  }
}

}  // namespace rivu::delta
