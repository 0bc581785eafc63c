#pragma once
// A file stream with one 65536-byte buffer of its own, so that a coder may take its input in
// small pieces without a system call per piece. Transfers of 65536 bytes or more bypass the
// buffer once the buffered bytes have been dealt with.
//
// Two open modes: reading an existing file while others may still read and write it, and
// creating a file anew (truncating an existing one) for reading and writing, exclusively.
// Exclusivity is an advisory flock: a file created this way cannot be opened again by another
// of these streams until it is closed, and a file open for reading here cannot be created
// anew (which would destroy it under its reader, e.g. "d file file").
//
// Failures raise rivu::Error with English messages naming the full path:
//   Cannot open file "PATH". TEXT / Cannot create file "PATH". TEXT /
//   Cannot read file "PATH". TEXT / Cannot write file "PATH". TEXT
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/byte_stream.h"
#include "platform/unique_fd.h"

namespace rivu {

enum class TFileOpenMode {
  ReadShared,       // an existing file, for reading; others may read and write it
  CreateExclusive,  // created anew or truncated, for reading and writing, by this stream alone
};

enum class TSeekOrigin { Begin, Current, End };

class TBufferedFileStream : public TByteStream {
 public:
  static constexpr int32_t BufferSize = 65536;

  TBufferedFileStream(const std::string& path, TFileOpenMode mode);
  // Flushes and closes; a failure at this point cannot be reported (call Close() for that).
  ~TBufferedFileStream() override;
  TBufferedFileStream(const TBufferedFileStream&) = delete;
  TBufferedFileStream& operator=(const TBufferedFileStream&) = delete;

  // Bytes delivered: short at the end of the file, 0 when nothing is left.
  size_t Read(void* buffer, size_t count) override;
  // Bytes accepted: always `count` (a failing write raises).
  size_t Write(const void* buffer, size_t count) override;
  // New position. Offset 0 from the current position is a query that keeps the buffer.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  int64_t Size();
  // Writes the pending bytes and empties the buffer.
  void Flush();
  // Flushes and closes, raising on failure. Idempotent.
  void Close();

  int32_t BytesInBuffer() const { return bytesInBuffer_; }
  int32_t BufferPos() const { return bufferPos_; }
  bool BufferDirty() const { return bufferDirty_; }

 private:
  enum class TLastOp { Read, Write };

  void FillBuffer();
  void DiscardReadBuffer();
  size_t ReadFile(void* buffer, size_t count);
  void WriteFile(const void* buffer, size_t count);
  [[noreturn]] void Fail(const char* what, int error) const;

  std::array<unsigned char, BufferSize> buffer_;
  int32_t bytesInBuffer_ = 0;
  int32_t bufferPos_ = 0;
  bool bufferDirty_ = false;
  TLastOp lastOp_ = TLastOp::Write;
  UniqueFd fd_;
  std::string fullPath_;
};

}  // namespace rivu
