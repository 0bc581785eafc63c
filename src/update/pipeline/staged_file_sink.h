#pragma once
// The decoded bytes of a file written into its staged file through the installation's calls
// (install_calls.h), so that a full disk or an I/O error while writing is met at the seam a
// test can make fail. Writes past `maxBytes` are refused, so that a stream that decodes to
// more than its file may hold cannot fill the disk. The bytes are fingerprinted as they are
// written, so that the staged file need not be read back to be checked.
#include <cstdint>
#include <limits>
#include <string>

#include "codec/byte_stream.h"
#include "manifest/fingerprint.h"
#include "update/install/install_tree.h"

namespace rivu {

// What was written into a staged file: its fingerprint and size, taken as it was written.
struct WrittenBytes {
  std::string fingerprint;
  uint64_t size = 0;
};

class StagedFileSink : public TByteStream {
 public:
  explicit StagedFileSink(StagedFile& file,
                          uint64_t maxBytes = std::numeric_limits<uint64_t>::max())
      : file_(file), max_(maxBytes) {}

  // Write-only: throws rivu::Error.
  size_t Read(void* buffer, size_t count) override;
  // Throws rivu::Error "Cannot write file "NAME". TEXT", and "decoded data too large (more
  // than N bytes)" past the limit.
  size_t Write(const void* buffer, size_t count) override;

  // The errno of the last failed write (0: none), so that a caller can tell a full disk.
  int WriteError() const { return writeError_; }
  // The fingerprint and the count of the bytes written so far (from the file's start).
  WrittenBytes Written() const { return {fold_.Result(), written_}; }

 private:
  StagedFile& file_;
  uint64_t max_;
  uint64_t written_ = 0;
  int writeError_ = 0;
  TFingerprintFold fold_;
};

}  // namespace rivu
