#pragma once
// Where a download's body goes. A sink is opened only once the server's final answer is known
// to be a success (right before the first block, or at the end for an empty body), so a
// refused request never touches it.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/text.h"
#include "platform/unique_fd.h"
#include "update/base/update_outcome.h"

namespace rivu {

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // Prepares to receive the body. False, with Failure() set, when that is not possible.
  virtual bool Open() = 0;
  // Takes `count` bytes. False, with Failure() set, when they cannot be kept.
  virtual bool Write(const char* data, size_t count) = 0;
  // Finishes after the last block. False, with Failure() set, when that fails.
  virtual bool Close() = 0;
  // Drops what the sink already held before a download that was to continue it (it starts
  // over with the whole body). False, with Failure() set, when that is not possible.
  virtual bool Rewind() { return Fail(FailureKind::kLocalFile, "cannot start the body over"); }

  FailureKind FailureKindOf() const { return kind_; }
  const std::string& Failure() const { return failure_; }

 protected:
  bool Fail(FailureKind kind, std::string reason) {
    kind_ = kind;
    failure_ = std::move(reason);
    return false;
  }
  // A failed system call on `what`, with errno's text; a full disk is its own kind.
  bool FailErrno(const std::string& what, int error);

 private:
  FailureKind kind_ = FailureKind::kOther;
  std::string failure_;
};

// The body written to a file, created (with its folders) or truncated when the body begins.
class FileSink : public DownloadSink {
 public:
  explicit FileSink(std::u16string_view composedPath) : path_(composedPath) {}
  bool Open() override;
  bool Write(const char* data, size_t count) override;
  bool Close() override;
  bool Rewind() override { return !fd_.Valid(); }  // Open truncates

 private:
  WideString path_;
  UniqueFd fd_;
};

// The body written to a descriptor the caller opened (and closes), from its current offset.
class DescriptorSink : public DownloadSink {
 public:
  DescriptorSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  bool Open() override { return true; }
  bool Write(const char* data, size_t count) override;
  bool Close() override { return true; }
  // Empties the file and writes from its beginning again.
  bool Rewind() override;
  uint64_t Written() const { return written_; }

 private:
  int fd_;
  std::string name_;
  uint64_t written_ = 0;
};

// The body appended to a string the caller keeps, refused once it passes `maxBytes`.
class StringSink : public DownloadSink {
 public:
  explicit StringSink(std::string& into, uint64_t maxBytes = std::numeric_limits<uint64_t>::max())
      : into_(into), max_(maxBytes) {}
  bool Open() override { return true; }
  bool Write(const char* data, size_t count) override;
  bool Close() override { return true; }
  bool Rewind() override {
    into_.clear();
    return true;
  }

 private:
  std::string& into_;
  uint64_t max_;
};

namespace sink_detail {
// The string a MemorySink owns, made before the StringSink that writes into it.
struct OwnedBytes {
  std::string bytes;
};
}  // namespace sink_detail

// The body kept in memory, refused once it passes `maxBytes`.
class MemorySink : private sink_detail::OwnedBytes, public StringSink {
 public:
  explicit MemorySink(uint64_t maxBytes) : StringSink(bytes, maxBytes) {}
  std::string& Bytes() { return bytes; }
};

}  // namespace rivu
