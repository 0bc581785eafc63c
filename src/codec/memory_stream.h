#pragma once
// A byte stream over memory: reads come from a fixed block, writes append to a growing one.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/byte_stream.h"

namespace rivu {

class TMemoryStream : public TByteStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view source) : source_(source) {}

  size_t Read(void* buffer, size_t count) override {
    const size_t n = count < source_.size() - readPos_ ? count : source_.size() - readPos_;
    if (n != 0) std::memcpy(buffer, source_.data() + readPos_, n);
    readPos_ += n;
    return n;
  }
  size_t Write(const void* buffer, size_t count) override {
    written_.append(static_cast<const char*>(buffer), count);
    return count;
  }

  const std::string& Written() const { return written_; }
  std::string TakeWritten() { return std::move(written_); }
  void Clear() { written_.clear(); }

 private:
  std::string_view source_;
  size_t readPos_ = 0;
  std::string written_;
};

}  // namespace rivu
