/*
 * Takes the per-user launcher lock. It builds the lock path from a folder, the name and the user
 * id, opens or creates the file, and tries a non-blocking exclusive flock. Only a successful lock
 * keeps the descriptor in fd_.
 */
#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace rivu {

std::string RuntimeFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return (dir && *dir) ? dir : "/tmp";
}

TSingleInstance::TSingleInstance(const std::string& name)
    : TSingleInstance(name, RuntimeFolder()) {}

TSingleInstance::TSingleInstance(const std::string& name, const std::string& folder) {
  // For example, name "launcher", uid 1000 and folder /run/user/1000 give
  // /run/user/1000/launcher-1000.lock.
  const std::string path = folder + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
  // O_NOFOLLOW: in a shared /tmp another user's symlink must not redirect our file.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) return;
  int r;
  do {
    r = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) fd_ = std::move(fd);
}

}  // namespace rivu
