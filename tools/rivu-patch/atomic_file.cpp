/*
 * Implements the write-then-rename steps: contents reach the disk through fsync before a rename,
 * and each rename is followed by an fsync of the folder that holds the new name, so the name
 * change itself is flushed too. Every failure throws Error carrying the operation, the path and
 * the text of errno.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu::patch {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw Error(what + " \"" + path + "\": " + std::strerror(errno));
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  const int rc = ::fsync(fd);
  // errno is saved across close so that the message reports fsync's error, not one from close.
  const int err = errno;
  ::close(fd);
  errno = err;
  if (rc != 0) Fail("cannot flush", path);
}

}  // namespace

std::string TemporaryNameBeside(const std::string& finalPath, std::string_view tag) {
  const std::filesystem::path p(finalPath);
  // "/srv/a.zip" with tag "new" in process 42 gives "/srv/.a.zip.rivu-tmp-42-new".
  return (p.parent_path() / ("." + p.filename().string() + ".rivu-tmp-" +
                             std::to_string(::getpid()) + "-" + std::string(tag)))
      .string();
}

void SyncFile(const std::string& path) {
  SyncPath(path, O_RDONLY);
}

void RenameIntoPlace(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) Fail("cannot rename into", to);
  const std::string folder = std::filesystem::path(to).parent_path().string();
  // A bare file name has an empty parent path, so the current folder is the one flushed.
  SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", path);
  if (!WriteAllToFile(fd, content.data(), content.size())) {
    // errno is kept from the failed write, not from close.
    const int err = errno;
    ::close(fd);
    errno = err;
    Fail("cannot write", path);
  }
  // A failing close is reported as a failed flush too.
  if (::fsync(fd) != 0 || ::close(fd) != 0) Fail("cannot flush", path);
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      Fail("cannot read", path);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace rivu::patch
