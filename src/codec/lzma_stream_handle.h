#pragma once
// Owns one liblzma coder state and ends it on every way out.
#include <lzma.h>

namespace rivu {

class TLzmaStreamHandle {
 public:
  TLzmaStreamHandle() = default;
  ~TLzmaStreamHandle() { lzma_end(&stream_); }
  TLzmaStreamHandle(const TLzmaStreamHandle&) = delete;
  TLzmaStreamHandle& operator=(const TLzmaStreamHandle&) = delete;

  lzma_stream* get() { return &stream_; }
  lzma_stream* operator->() { return &stream_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace rivu
