#include "platform/registry_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu {
namespace {

std::string Reason() {
  return std::strerror(errno);
}

// The whole file; nullopt when it does not exist. Throws Error on other read failures.
std::optional<std::string> ReadWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Error("Cannot open settings file " + path + ": " + Reason());
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string why = Reason();
      ::close(fd);
      throw Error("Cannot read settings file " + path + ": " + why);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Holds an exclusive flock on path + ".lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw Error("Cannot open lock file " + lockPath + ": " + Reason());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      std::string why = Reason();
      ::close(fd_);
      throw Error("Cannot lock " + lockPath + ": " + why);
    }
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

void MakeDirectories(const std::string& dir) {
  if (dir.empty()) return;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw Error("Cannot create folder " + part + ": " + Reason());
  }
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Renames an unreadable file to <path>.corrupt-<time> (never over an earlier one) and says so.
void SetAside(const std::string& path, const std::string& why) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string target = path + ".corrupt-" + stamp;
  struct stat st;
  for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n)
    target = path + ".corrupt-" + stamp + "-" + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0)
    throw Error("Cannot set aside the unreadable settings file " + path + ": " + Reason());
  std::fprintf(stderr, "rivu: the settings file %s cannot be read (%s); it was kept as %s\n",
               path.c_str(), why.c_str(), target.c_str());
}

// Parses the file as it is now; an unreadable one is set aside. Call only under the lock.
RegHive LoadLocked(const std::string& path) {
  std::optional<std::string> text = ReadWhole(path);
  if (!text) return {};
  std::string why;
  if (auto hive = ParseRegText(*text, &why)) return std::move(*hive);
  SetAside(path, why);
  return {};
}

void WriteAll(int fd, const std::string& data, const std::string& path) {
  if (!WriteAllToFile(fd, data.data(), data.size()))
    throw Error("Cannot write " + path + ": " + Reason());
}

void ReplaceAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Error("Cannot create " + tmp + ": " + Reason());
  try {
    WriteAll(fd, text, tmp);
    if (::fsync(fd) != 0) throw Error("Cannot flush " + tmp + ": " + Reason());
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    std::string why = Reason();
    ::unlink(tmp.c_str());
    throw Error("Cannot write " + tmp + ": " + why);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string why = Reason();
    ::unlink(tmp.c_str());
    throw Error("Cannot replace settings file " + path + ": " + why);
  }
  // Make the rename itself durable.
  int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

RegHive LoadRegFile(const std::string& path) {
  std::optional<std::string> text = ReadWhole(path);
  if (!text) return {};
  if (auto hive = ParseRegText(*text)) return std::move(*hive);
  // Perhaps unreadable: look again under the lock, so that only one process sets it aside
  // and never a file that another process has just replaced with a good one.
  FileLock lock(path);
  return LoadLocked(path);
}

void UpdateRegFile(const std::string& path, const std::function<void(RegHive&)>& change) {
  MakeDirectories(FolderOf(path));
  FileLock lock(path);
  RegHive hive = LoadLocked(path);
  change(hive);
  ReplaceAtomically(path, FormatRegText(hive));
}

}  // namespace rivu
