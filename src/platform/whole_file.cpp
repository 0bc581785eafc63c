/*
 * Wraps POSIX calls for reading a whole file under a size cap, writing and flushing files, and
 * replacing a file safely. ReplaceFileAtomically drives the write path: it takes a name from
 * TemporaryNameBeside, fills it with WriteWholeFile, then calls RenameIntoPlace, which flushes the
 * folder so that the rename survives a crash. Failures throw errors that name the path.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace rivu {

namespace {

// Opens the path only to call fsync; the descriptor closes when fd leaves scope, on success or on
// a throw.
void SyncPath(const std::string& path, int flags) {
  const UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd.Valid()) throw ErrnoError("cannot open", path, errno);
  if (::fsync(fd.Get()) != 0) throw ErrnoError("cannot flush", path, errno);
}

}  // namespace

bool RegularFileExists(const std::string& nativePath) {
  struct stat st;
  // Uses lstat, so a link to a regular file is not counted; an empty path is false without any
  // system call.
  return !nativePath.empty() && ::lstat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& nativePath, uint64_t maxBytes,
                                         struct stat* status) {
  struct stat own {};
  // The size check needs st even when the caller passes no status, so a local one is used instead.
  struct stat& st = status ? *status : own;
  const UniqueFd fd = OpenRegularFileForReading(nativePath, &st);
  if (!fd.Valid()) {
    // A missing file is the only case that returns nullopt; every other open failure throws.
    if (errno == ENOENT) return std::nullopt;
    if (errno == EINVAL || errno == EISDIR)
      throw Error("cannot read \"" + nativePath + "\": not a regular file");
    throw ErrnoError("cannot open", nativePath, errno);
  }
  // Checked before reading, so an oversized file fails without reading any data.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    throw Error("cannot read \"" + nativePath + "\": too large (" + std::to_string(st.st_size) +
                " bytes, at most " + std::to_string(maxBytes) + ")");
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ErrnoError("cannot read", nativePath, errno);
    if (n == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      throw Error("cannot read \"" + nativePath + "\": too large (more than " +
                  std::to_string(maxBytes) + " bytes)");
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

std::string FolderOfPath(const std::string& nativePath) {
  const size_t slash = nativePath.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a" gives "/" rather than an empty folder; "a/b/c" gives "a/b".
  return slash == 0 ? "/" : nativePath.substr(0, slash);
}

std::string TemporaryNameBeside(const std::string& finalPath, std::string_view tag) {
  const size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  // For example, "/g/data.bin" with tag "new" in process 42 gives "/g/.data.bin.rivu-tmp-42-new".
  return folder + "." + name + kTemporaryMarker + std::to_string(::getpid()) + "-" +
         std::string(tag);
}

void SyncFile(const std::string& nativePath) {
  // O_NOFOLLOW makes the open fail on a symbolic link instead of flushing its target.
  SyncPath(nativePath, O_RDONLY | O_NOFOLLOW);
}

void SyncFolder(const std::string& nativeFolder) {
  SyncPath(nativeFolder, O_RDONLY | O_DIRECTORY);
}

void RenameIntoPlace(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw ErrnoError("cannot rename into", to, errno);
  // The folder is flushed after the rename so that the new directory entry itself reaches the
  // disk.
  SyncFolder(FolderOfPath(to));
}

void WriteWholeFile(const std::string& nativePath, std::string_view content, unsigned mode) {
  UniqueFd fd(
      ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.Valid()) throw ErrnoError("cannot create", nativePath, errno);
  if (!WriteAllToFile(fd.Get(), content.data(), content.size()))
    throw ErrnoError("cannot write", nativePath, errno);
  if (::fsync(fd.Get()) != 0) throw ErrnoError("cannot flush", nativePath, errno);
  // The result of close is checked as well, because a write error can surface only there.
  if (fd.Close() != 0) throw ErrnoError("cannot write", nativePath, errno);
}

void ReplaceFileAtomically(const std::string& nativePath, std::string_view content, unsigned mode) {
  const std::string temporary = TemporaryNameBeside(nativePath, "new");
  try {
    WriteWholeFile(temporary, content, mode);
    RenameIntoPlace(temporary, nativePath);
  } catch (...) {
    ::unlink(temporary.c_str());
    // Rethrows the original error after cleanup. If the rename succeeded and only the folder flush
    // failed, the temporary name is already gone and unlink does nothing.
    throw;
  }
}

}  // namespace rivu
