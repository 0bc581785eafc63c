/*
 * Each method of KernelInstallCalls hands its arguments straight to the system call of its name
 * and returns that call's result unchanged. None of them retries on EINTR or reads errno; callers
 * do that through Uninterrupted. PWrite is the one exception: it goes through WriteFileAt, which
 * takes the offset as an unsigned 64-bit value.
 */
#include "update/install/install_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_write.h"

namespace rivu {

int KernelInstallCalls::OpenAt(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

ssize_t KernelInstallCalls::PWrite(int fd, const void* bytes, size_t count, off_t offset) {
  // Through the one writer of file contents (file_write.h), which a test can fill up.
  return WriteFileAt(fd, bytes, count, static_cast<uint64_t>(offset));
}

int KernelInstallCalls::Fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}

int KernelInstallCalls::Fsync(int fd) {
  return ::fsync(fd);
}

int KernelInstallCalls::Syncfs(int fd) {
  return ::syncfs(fd);
}

int KernelInstallCalls::RenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
  return ::renameat(fromFolder, from, toFolder, to);
}

int KernelInstallCalls::UnlinkAt(int folder, const char* name, int flags) {
  return ::unlinkat(folder, name, flags);
}

int KernelInstallCalls::MkdirAt(int folder, const char* name, mode_t mode) {
  return ::mkdirat(folder, name, mode);
}

}  // namespace rivu
