#pragma once
// Copies a file's bytes into another file of the same file system as cheaply as the file system
// allows: a reflink first (ioctl FICLONE: the new file shares the old one's blocks until either
// is written; Btrfs, XFS, bcachefs), else copy_file_range (the kernel copies without the bytes
// passing through this process, and may share blocks itself), else a plain read and write.
// Each way that the file system does not offer falls back to the next; a failure of the
// reading or writing itself (an I/O error, a full disk) ends the copy.
#include <sys/types.h>

#include <cstdint>
#include <stop_token>
#include <string>

namespace rivu {

// How a copy was made.
enum class CloneMethod { kReflink, kCopyRange, kReadWrite };

// The file system's calls a copy is made of. The kernel's are KernelCloneCalls; a test puts
// in calls that refuse what a file system without the facility refuses.
class CloneCalls {
 public:
  virtual ~CloneCalls() = default;
  // Makes `to` share all of `from`'s blocks: 0, or the errno of the refusal.
  virtual int Reflink(int from, int to) = 0;
  // Copies up to `count` bytes at `offset` of `from` to the same offset of `to`: the bytes
  // copied (0 at the end of `from`), or -1 with errno set.
  virtual ssize_t CopyRange(int from, int to, uint64_t offset, size_t count) = 0;
};

class KernelCloneCalls : public CloneCalls {
 public:
  int Reflink(int from, int to) override;
  ssize_t CopyRange(int from, int to, uint64_t offset, size_t count) override;
};

struct CloneResult {
  bool ok = false;
  bool stopped = false;                          // `stop` was requested
  CloneMethod method = CloneMethod::kReadWrite;  // the way that made (or last tried) the copy
  std::string reason;                            // why it failed: "read: Input/output error"
};

// Copies everything `from` holds into `to`, which is empty, both opened on regular files.
// Neither descriptor's offset is used or moved. `stop` is looked at between pieces of a few
// MiB: a copy of a large file by copy_file_range or by reading ends soon after a stop.
CloneResult CloneFile(int from, int to, CloneCalls& calls, std::stop_token stop = {});

}  // namespace rivu
