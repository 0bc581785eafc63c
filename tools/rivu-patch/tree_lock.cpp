#include "tree_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/error.h"

namespace rivu::patch {

namespace {

// An exclusive lock on `path`, taken at once: its descriptor, or -1 when another process holds
// it. Throws rivu::Error when the file cannot be opened (`create`: or made).
int LockFile(const std::string& path, bool create) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644);
  if (fd < 0) {
    if (!create && errno == ENOENT) return -2;
    throw Error("cannot " + std::string(create ? "create" : "open") + " \"" + path +
                "\": " + std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TreeLock::TreeLock(const std::string& serverRoot, const std::string& liveDir)
    : path_(serverRoot + "/" + kLockFileName) {
  std::error_code ec;
  madeFile_ = !std::filesystem::exists(path_, ec);
  fd_ = LockFile(path_, true);
  if (fd_ < 0) throw Error("another build is writing \"" + liveDir + "\"");
  const std::string old = liveDir + "/" + kLockFileName;
  const int oldFd = LockFile(old, false);
  if (oldFd == -2) return;  // none there
  if (oldFd < 0) {
    ::close(fd_);
    throw Error("another build (an older rivu-patch, which locks \"" + old + "\") is writing \"" +
                liveDir + "\"");
  }
  ::unlink(old.c_str());
  ::close(oldFd);
}

TreeLock::~TreeLock() {
  ::close(fd_);
}

}  // namespace rivu::patch
