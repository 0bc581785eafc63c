#include "update/install/installation_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "update/base/update_error.h"
#include "update/install/install_tree.h"

namespace rivu {

InstallationLock::InstallationLock(const InstallTree& tree) {
  // A descriptor of its own: flock belongs to the open file, and the tree's may be shared.
  fd_.Reset(::openat(tree.RootFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.Valid()) {
    throw UpdateError(ErrnoError("cannot lock", tree.Root(), errno));
  }
  while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      throw UpdateError(FailureKind::kBusy, "another update of \"" + tree.Root() + "\" is running");
    }
    throw UpdateError(ErrnoError("cannot lock", tree.Root(), errno));
  }
}

}  // namespace rivu
