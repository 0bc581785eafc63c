/*
 * Each sink failure records a kind and message through Fail and returns false, so the transport
 * reads Failure() instead of catching exceptions. FileSink creates its folders and truncates on
 * Open. DescriptorSink counts what it wrote since the last Rewind, and StringSink caps the
 * string's growth.
 */
#include "update/transport/download_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/native_path.h"
#include "update/base/file_helpers.h"
#include "update/base/update_error.h"

namespace rivu {

bool DownloadSink::FailErrno(const std::string& what, int error) {
  return Fail(KindOfErrno(error), ErrnoMessage(what, "", error));
}

bool FileSink::Open() {
  if (!EnsurePathDirectories(path_))
    return FailErrno("cannot create the folders of \"" + ToNativePath(path_) + "\"", errno);
  fd_.Reset(::open(ToNativePath(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd_.Valid()) return FailErrno("cannot create \"" + ToNativePath(path_) + "\"", errno);
  return true;
}

bool FileSink::Write(const char* data, size_t count) {
  if (!WriteAllToFile(fd_.Get(), data, count))
    return FailErrno("cannot write \"" + ToNativePath(path_) + "\"", errno);
  return true;
}

bool FileSink::Close() {
  // Closing a sink that never opened succeeds.
  if (!fd_.Valid()) return true;
  // close can report a deferred write error, so this is worded as a write failure.
  if (fd_.Close() != 0) return FailErrno("cannot write \"" + ToNativePath(path_) + "\"", errno);
  return true;
}

bool DescriptorSink::Write(const char* data, size_t count) {
  if (!WriteAllToFile(fd_, data, count)) return FailErrno("cannot write \"" + name_ + "\"", errno);
  written_ += count;
  return true;
}

bool DescriptorSink::Rewind() {
  // Truncating alone would leave the offset at the old end, and the next write would leave a hole.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    return FailErrno("cannot empty \"" + name_ + "\"", errno);
  written_ = 0;
  return true;
}

bool StringSink::Write(const char* data, size_t count) {
  // Comparing against the room left avoids overflowing size() + count. Example: max 10, size 8,
  // count 3 is refused.
  if (count > max_ - into_.size()) {
    return Fail(FailureKind::kBadData,
                "the answer is longer than " + std::to_string(max_) + " bytes");
  }
  into_.append(data, count);
  return true;
}

}  // namespace rivu
