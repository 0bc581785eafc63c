// The copy of a file's bytes: a reflink where the file system offers one, else copy_file_range,
// else a plain read and write; each way a file system refuses falls back to the next, and the
// copy holds exactly the source's bytes whichever way made it. A failure of the bytes
// themselves ends the copy with its reason.
#include "update/install/file_clone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stop_token>
#include <string>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace rivu::test {
namespace {

// The kernel's calls, except that a reflink is refused with `reflinkError` (0: not refused),
// and copy_file_range with `rangeError` (0: not refused) after `rangeCallsAllowed` calls that
// copy at most `rangeBytes` bytes each. `onRange`, when set, is called after each
// copy_file_range.
class RefusingCloneCalls : public CloneCalls {
 public:
  int reflinkError = 0;
  int rangeError = 0;
  int rangeCallsAllowed = 0;
  size_t rangeBytes = size_t{1} << 30;
  int rangeCalls = 0;
  std::function<void()> onRange;

  int Reflink(int from, int to) override {
    return reflinkError ? reflinkError : kernel_.Reflink(from, to);
  }
  ssize_t CopyRange(int from, int to, uint64_t offset, size_t count) override {
    ssize_t n = -1;
    if (rangeError && rangeCalls++ >= rangeCallsAllowed)
      errno = rangeError;
    else
      n = kernel_.CopyRange(from, to, offset, std::min(count, rangeBytes));
    const int error = errno;
    if (onRange) onRange();
    errno = error;
    return n;
  }

 private:
  KernelCloneCalls kernel_;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

class FileCloneTest : public ::testing::Test {
 protected:
  // Copies `content` with `calls`; the copy's bytes land in `copied`.
  CloneResult Copy(const std::string& content, CloneCalls& calls, std::string& copied) {
    const auto from = dir_.Write("from.bin", content);
    const auto to = dir_.path() / "to.bin";
    ::unlink(to.c_str());
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(in.Valid() && out.Valid());
    const CloneResult result = CloneFile(in.Get(), out.Get(), calls);
    out.Reset();
    copied = ReadFileBytes(to);
    EXPECT_EQ(ReadFileBytes(from), content) << "the source is never changed";
    return result;
  }

  TempDir dir_;
};

TEST_F(FileCloneTest, EachWayTheFileSystemRefusesFallsBackToTheNext) {
  const std::string content = Pattern((3 << 20) + 12345);
  struct Case {
    const char* name;
    int reflinkError;
    int rangeError;
    int rangeCallsAllowed;
    size_t rangeBytes;
    CloneMethod method;
  };
  const Case cases[] = {
      {"no reflink (ext4, tmpfs)", EOPNOTSUPP, 0, 0, size_t{1} << 30, CloneMethod::kCopyRange},
      {"another file system", EXDEV, 0, 0, size_t{1} << 30, CloneMethod::kCopyRange},
      {"no reflink, no copy_file_range", ENOTTY, ENOSYS, 0, size_t{1} << 30,
       CloneMethod::kReadWrite},
      {"copy_file_range refused half-way", EOPNOTSUPP, EINVAL, 2, 1 << 20, CloneMethod::kReadWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingCloneCalls calls;
    calls.reflinkError = c.reflinkError;
    calls.rangeError = c.rangeError;
    calls.rangeCallsAllowed = c.rangeCallsAllowed;
    calls.rangeBytes = c.rangeBytes;
    std::string copied;
    const CloneResult result = Copy(content, calls, copied);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.method, c.method);
    EXPECT_TRUE(copied == content);
  }
}

TEST_F(FileCloneTest, AFailureOfTheBytesEndsTheCopyWithItsReason) {
  struct Case {
    const char* name;
    int reflinkError;
    int rangeError;
    const char* reason;
  };
  const Case cases[] = {
      {"the reflink meets an I/O error", EIO, 0, "reflink: Input/output error"},
      {"the disk is full", EOPNOTSUPP, ENOSPC, "copy: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingCloneCalls calls;
    calls.reflinkError = c.reflinkError;
    calls.rangeError = c.rangeError;
    std::string copied;
    const CloneResult result = Copy(Pattern(4096), calls, copied);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, c.reason);
  }
}

TEST_F(FileCloneTest, AStopEndsACopyThatIsNoReflink) {
  // By copy_file_range, and by reading where that is refused.
  for (int rangeError : {0, ENOSYS}) {
    SCOPED_TRACE(rangeError);
    RefusingCloneCalls calls;
    calls.reflinkError = EOPNOTSUPP;
    calls.rangeError = rangeError;
    const auto from = dir_.Write("from.bin", Pattern(1 << 20));
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(
        ::open((dir_.path() / "to.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // Requested while the first piece is copied (or refused): the copy goes no further.
    std::stop_source stop;
    calls.onRange = [&stop] { stop.request_stop(); };
    const CloneResult result = CloneFile(in.Get(), out.Get(), calls, stop.get_token());
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.stopped);
  }
}

// On the test machine's own file system (a reflink on Btrfs or XFS, copy_file_range on ext4
// or tmpfs): the copy is exact, empty files and all.
TEST_F(FileCloneTest, TheKernelsCallsCopyExactlyWhateverTheFileSystemOffers) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{(5 << 20) + 7}}) {
    SCOPED_TRACE(size);
    KernelCloneCalls calls;
    std::string copied;
    const std::string content = Pattern(size);
    const CloneResult result = Copy(content, calls, copied);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(copied == content);
  }
}

}  // namespace
}  // namespace rivu::test
