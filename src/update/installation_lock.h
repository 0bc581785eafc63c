#pragma once
// One pass per installation at a time, across processes (the window, rivu-update, a second
// launcher): an exclusive flock on ".rivu-pass.lock" in the installation folder, held for the
// whole pass and freed by the kernel when the holder ends, even by a kill.
#include "platform/unique_fd.h"

namespace rivu {

class InstallTree;

class InstallationLock {
 public:
  // Takes the lock without waiting. Throws UpdateError kBusy when another pass holds it, or
  // kLocalFile when the lock file cannot be made.
  explicit InstallationLock(const InstallTree& tree);

 private:
  UniqueFd fd_;
};

inline constexpr char kInstallationLockName[] = ".rivu-pass.lock";

}  // namespace rivu
