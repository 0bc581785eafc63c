#pragma once
// The narrow stream seam the LZMA coders work on: a source of bytes and a sink for them.
// TBufferedFileStream is the real one (files); TMemoryStream serves the benchmark.
#include <cstddef>

namespace rivu {

class TByteStream {
 public:
  virtual ~TByteStream() = default;
  // Delivers up to `count` bytes; fewer only at the end of the data, 0 when nothing is left.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Accepts all `count` bytes or throws rivu::Error.
  virtual size_t Write(const void* buffer, size_t count) = 0;
};

}  // namespace rivu
