/*
 * Takes an exclusive flock on a lock file in the installation root without waiting. The lock lasts
 * as long as fd_ stays open.
 */
#include "update/installation_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "update/install_tree.h"
#include "update/update_error.h"

namespace rivu {

InstallationLock::InstallationLock(const InstallTree& tree) {
  // O_CREAT without O_TRUNC or O_EXCL reuses a lock file left by an earlier pass. O_NOFOLLOW
  // refuses a symlink at that name.
  fd_.Reset(::openat(tree.RootFd(), kInstallationLockName,
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.Valid()) {
    throw UpdateError(KindOfErrno(errno), "cannot create the lock file in \"" + tree.Root() +
                                              "\": " + std::strerror(errno));
  }
  // EINTR retries the call, while EWOULDBLOCK means another open descriptor holds the lock.
  while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      throw UpdateError(FailureKind::kBusy,
                        "another update of \"" + tree.Root() + "\" is running");
    }
    throw UpdateError(FailureKind::kLocalFile,
                      "cannot lock \"" + tree.Root() + "\": " + std::strerror(errno));
  }
}

}  // namespace rivu
