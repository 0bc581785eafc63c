#include "tree_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace rivu::patch {

TreeLock::TreeLock(const std::string& liveDir) {
  const std::string path = liveDir + "/" + kLockFileName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw Error("cannot create \"" + path + "\": " + std::strerror(errno));
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    throw Error("another build is writing \"" + liveDir + "\"");
  }
}

TreeLock::~TreeLock() {
  ::close(fd_);
}

}  // namespace rivu::patch
