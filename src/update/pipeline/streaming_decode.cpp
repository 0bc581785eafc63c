#include "update/pipeline/streaming_decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "codec/byte_stream.h"
#include "codec/lzma_file.h"
#include "platform/error.h"
#include "platform/read_at.h"
#include "update/pipeline/staged_file_sink.h"

namespace rivu {
namespace {

// The body in the file as far as it has arrived: a read waits until its bytes are there (or
// the body ended), and fails when the decoding is to give up.
class ArrivingStream : public TByteStream {
 public:
  ArrivingStream(int fd, ArrivingBytes& arrivals) : fd_(fd), arrivals_(arrivals) {}

  size_t Read(void* buffer, size_t count) override {
    const std::optional<uint64_t> end = arrivals_.WaitFor(offset_ + count);
    if (!end) throw Error("the download did not go on");
    const size_t available = *end > offset_ ? static_cast<size_t>(*end - offset_) : 0;
    const size_t wanted = std::min(count, available);
    const ssize_t got = ReadAt(fd_, buffer, wanted, offset_);
    if (got < 0) throw ErrnoError("cannot read the download", "", errno);
    if (static_cast<size_t>(got) < wanted) throw Error("the download is shorter than it said");
    offset_ += wanted;
    return wanted;
  }
  size_t Write(const void*, size_t) override { throw Error("the download is only read"); }

 private:
  int fd_;
  ArrivingBytes& arrivals_;
  uint64_t offset_ = 0;
};

}  // namespace

StreamingDecode::StreamingDecode(int packedFd, StagedFile plain, uint64_t maxOutput,
                                 std::stop_token stop, std::function<void()> ended)
    : packed_(::fcntl(packedFd, F_DUPFD_CLOEXEC, 0)),
      plain_(std::move(plain)),
      maxOutput_(maxOutput),
      stop_(std::move(stop)),
      ended_(std::move(ended)) {
  if (!packed_.Valid()) {
    ended_();  // no second descriptor: the complete download is decoded as ever
    return;
  }
  try {
    thread_ = std::thread([this] {
      Decode();
      ended_();
    });
  } catch (const std::system_error&) {
    ended_();  // no thread to be had: likewise
  }
}

StreamingDecode::~StreamingDecode() {
  arrivals_.Abandon();
  if (thread_.joinable()) thread_.join();
}

void StreamingDecode::Decode() {
  try {
    ArrivingStream in(packed_.Get(), arrivals_);
    StagedFileSink out(plain_, maxOutput_);
    // The window is chosen by a header that no signature has vouched for yet: no larger than
    // the one the publisher writes (rivu-patch's encoder settings). A stream that asks for more
    // is decoded after the download, once its hash was checked.
    DecodeLzmaStream(in, out, stop_, kMostStreamingWindow);
    written_ = out.Written();
    decoded_ = true;
  } catch (const std::exception&) {
    // The decode of the complete download says what went wrong, if anything did.
  }
}

std::optional<StagedFile> StreamingDecode::Take(WrittenBytes& written) {
  if (thread_.joinable()) thread_.join();
  // Decoded from a body that then started over, or that did not end well: not the file's.
  if (!decoded_ || !arrivals_.Whole()) return std::nullopt;
  decoded_ = false;
  written = std::move(written_);
  return std::move(plain_);
}

}  // namespace rivu
