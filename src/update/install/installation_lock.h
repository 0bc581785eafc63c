#pragma once
// One pass per installation at a time, across processes (the window, rivu-update, a second
// launcher): an exclusive flock on the installation folder itself (no file is added to it),
// held for the whole pass and freed by the kernel when the holder ends, even by a kill.
#include "platform/unique_fd.h"

namespace rivu {

class InstallTree;

class InstallationLock {
 public:
  // Takes the lock without waiting. Throws UpdateError kBusy when another pass holds it, or
  // kLocalFile when the folder cannot be locked.
  explicit InstallationLock(const InstallTree& tree);

 private:
  UniqueFd fd_;
};

}  // namespace rivu
