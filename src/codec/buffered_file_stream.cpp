#include "codec/buffered_file_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu {

namespace {

// The path as the messages show it: absolute and without "." or ".." parts.
std::string FullPathOf(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return full.lexically_normal().string();
}

std::string SystemText(int error) {
  return std::system_category().message(error);
}

constexpr const char* kInUseText = "The file is being used by another process";

// Takes the advisory lock without waiting. True when it is held, or when the file system
// does not support locks at all; false (errno EWOULDBLOCK) when someone else holds it.
bool TryLock(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

}  // namespace

TBufferedFileStream::TBufferedFileStream(const std::string& path, TFileOpenMode mode)
    : fullPath_(FullPathOf(path)) {
  const bool create = mode == TFileOpenMode::CreateExclusive;
  const char* verb = create ? "Cannot create file" : "Cannot open file";
  auto fail = [&](const std::string& text) {
    const int saved = errno;
    fd_.Reset();
    errno = saved;
    throw Error(std::string(verb) + " \"" + fullPath_ + "\". " + text);
  };
  if (path.empty()) {
    errno = ENOENT;
    fail(SystemText(ENOENT));
  }
  const int flags = create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
  do {
    fd_.Reset(::open(path.c_str(), flags, 0666));
  } while (!fd_.Valid() && errno == EINTR);
  if (!fd_.Valid()) fail(SystemText(errno));
  struct stat st {};
  if (fstat(fd_.Get(), &st) != 0) fail(SystemText(errno));
  if (S_ISDIR(st.st_mode)) fail(SystemText(EISDIR));
  // Only regular files are locked: a device such as /dev/null is shared by everyone.
  if (S_ISREG(st.st_mode) && !TryLock(fd_.Get(), create ? LOCK_EX : LOCK_SH)) fail(kInUseText);
  // Truncate only once the lock is ours, so a file in use is never emptied.
  if (create && S_ISREG(st.st_mode) && st.st_size != 0 && ftruncate(fd_.Get(), 0) != 0) {
    fail(SystemText(errno));
  }
}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    Close();
  } catch (...) {
    // The caller that needs to know calls Close() itself; a destructor must not throw.
  }
}

void TBufferedFileStream::Fail(const char* what, int error) const {
  throw Error(std::string(what) + " \"" + fullPath_ + "\". " + SystemText(error));
}

size_t TBufferedFileStream::ReadFile(void* buffer, size_t count) {
  auto* dst = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_.Get(), dst + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read file", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void TBufferedFileStream::WriteFile(const void* buffer, size_t count) {
  if (!WriteAllToFile(fd_.Get(), buffer, count)) Fail("Cannot write file", errno);
}

void TBufferedFileStream::Flush() {
  if (bufferDirty_) {
    // Mark the buffer clean first: a failed write is reported once, not again on close.
    bufferDirty_ = false;
    const int32_t pending = bufferPos_;
    bytesInBuffer_ = 0;
    bufferPos_ = 0;
    WriteFile(buffer_.data(), static_cast<size_t>(pending));
  }
  bytesInBuffer_ = 0;
  bufferPos_ = 0;
}

void TBufferedFileStream::FillBuffer() {
  Flush();
  bytesInBuffer_ = static_cast<int32_t>(ReadFile(buffer_.data(), BufferSize));
  bufferPos_ = 0;
}

void TBufferedFileStream::DiscardReadBuffer() {
  // The file is ahead of the reader by the bytes not yet delivered: step back over them so
  // that what follows lands where the reads stopped.
  if (bytesInBuffer_ != 0 && lseek(fd_.Get(), -static_cast<off_t>(bytesInBuffer_), SEEK_CUR) < 0) {
    Fail("Cannot read file", errno);
  }
  bytesInBuffer_ = 0;
  bufferPos_ = 0;
}

size_t TBufferedFileStream::Read(void* buffer, size_t count) {
  if (lastOp_ == TLastOp::Write) Flush();
  lastOp_ = TLastOp::Read;
  auto* dst = static_cast<unsigned char*>(buffer);
  if (count <= static_cast<size_t>(bytesInBuffer_)) {
    if (count != 0) std::memcpy(dst, buffer_.data() + bufferPos_, count);
    bytesInBuffer_ -= static_cast<int32_t>(count);
    bufferPos_ += static_cast<int32_t>(count);
    return count;
  }
  size_t delivered = static_cast<size_t>(bytesInBuffer_);
  if (delivered != 0) std::memcpy(dst, buffer_.data() + bufferPos_, delivered);
  bufferPos_ += bytesInBuffer_;
  bytesInBuffer_ = 0;
  const size_t rest = count - delivered;
  if (rest >= static_cast<size_t>(BufferSize)) {
    delivered += ReadFile(dst + delivered, rest);
  } else {
    FillBuffer();
    const size_t n = std::min(rest, static_cast<size_t>(bytesInBuffer_));
    std::memcpy(dst + delivered, buffer_.data(), n);
    bytesInBuffer_ -= static_cast<int32_t>(n);
    bufferPos_ = static_cast<int32_t>(n);
    delivered += n;
  }
  return delivered;
}

size_t TBufferedFileStream::Write(const void* buffer, size_t count) {
  if (lastOp_ == TLastOp::Read) DiscardReadBuffer();
  lastOp_ = TLastOp::Write;
  const auto* src = static_cast<const unsigned char*>(buffer);
  const size_t free = static_cast<size_t>(BufferSize - bufferPos_);
  if (count <= free) {
    if (count != 0) {
      std::memcpy(buffer_.data() + bufferPos_, src, count);
      bufferPos_ += static_cast<int32_t>(count);
      bytesInBuffer_ = bufferPos_;
      bufferDirty_ = true;
    }
    return count;
  }
  size_t done = 0;
  if (bufferPos_ != 0 && free != 0) {
    std::memcpy(buffer_.data() + bufferPos_, src, free);
    bufferPos_ = BufferSize;
    bytesInBuffer_ = bufferPos_;
    bufferDirty_ = true;
    done = free;
  }
  Flush();
  const size_t rest = count - done;
  if (rest >= static_cast<size_t>(BufferSize)) {
    WriteFile(src + done, rest);
  } else {
    std::memcpy(buffer_.data(), src + done, rest);
    bufferPos_ = static_cast<int32_t>(rest);
    bytesInBuffer_ = bufferPos_;
    bufferDirty_ = rest != 0;
  }
  return count;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::Current) {
    const off_t filePos = lseek(fd_.Get(), 0, SEEK_CUR);
    if (filePos < 0) Fail("Cannot read file", errno);
    // Reading, the file is ahead by the bytes still buffered; writing, it is behind by the
    // bytes waiting in the buffer.
    return lastOp_ == TLastOp::Read ? filePos - bytesInBuffer_ : filePos + bufferPos_;
  }
  if (lastOp_ == TLastOp::Read) {
    // A relative seek counts from where the reader is, not from where the file is.
    if (origin == TSeekOrigin::Current) offset -= bytesInBuffer_;
    bytesInBuffer_ = 0;
    bufferPos_ = 0;
  } else {
    Flush();
  }
  const int whence = origin == TSeekOrigin::Begin     ? SEEK_SET
                     : origin == TSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  const off_t pos = lseek(fd_.Get(), static_cast<off_t>(offset), whence);
  if (pos < 0) Fail("Cannot read file", errno);
  return pos;
}

int64_t TBufferedFileStream::Size() {
  if (lastOp_ == TLastOp::Write) Flush();
  struct stat st {};
  if (fstat(fd_.Get(), &st) != 0) Fail("Cannot read file", errno);
  return st.st_size;
}

void TBufferedFileStream::Close() {
  if (!fd_.Valid()) return;
  // The file is closed whatever happens; a failure to write the last bytes is raised after.
  std::exception_ptr failure;
  if (lastOp_ == TLastOp::Write) {
    try {
      Flush();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  const int closed = fd_.Close();
  const int error = errno;
  if (failure) std::rethrow_exception(failure);
  if (closed != 0 && error != EINTR) Fail("Cannot write file", error);
}

}  // namespace rivu
