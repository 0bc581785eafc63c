#pragma once
// The file-system calls that stage files in the installation and put them in place. The
// kernel's are KernelInstallCalls; a test puts in calls that fail at a chosen step (a full
// disk, an I/O error, an interrupted call) or that record the order of flushes and renames.
// Each returns what the system call of its name returns: -1 with errno set on failure.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace rivu {

class InstallCalls {
 public:
  virtual ~InstallCalls() = default;
  // openat(2); `folder` may be AT_FDCWD with an absolute `name`.
  virtual int OpenAt(int folder, const char* name, int flags, mode_t mode) = 0;
  // pwrite(2).
  virtual ssize_t PWrite(int fd, const void* bytes, size_t count, off_t offset) = 0;
  // fchmod(2).
  virtual int Fchmod(int fd, mode_t mode) = 0;
  // fsync(2) of a file or a folder.
  virtual int Fsync(int fd) = 0;
  // syncfs(2): everything written to the file system that holds `fd` reaches the disk.
  virtual int Syncfs(int fd) = 0;
  // renameat(2).
  virtual int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) = 0;
  // unlinkat(2).
  virtual int UnlinkAt(int folder, const char* name, int flags) = 0;
  // mkdirat(2).
  virtual int MkdirAt(int folder, const char* name, mode_t mode) = 0;
};

class KernelInstallCalls : public InstallCalls {
 public:
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override;
  ssize_t PWrite(int fd, const void* bytes, size_t count, off_t offset) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fsync(int fd) override;
  int Syncfs(int fd) override;
  int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override;
  int UnlinkAt(int folder, const char* name, int flags) override;
  int MkdirAt(int folder, const char* name, mode_t mode) override;
};

// Runs `call` again while it is interrupted by a signal (EINTR): its result otherwise.
template <typename Call>
auto Uninterrupted(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace rivu
