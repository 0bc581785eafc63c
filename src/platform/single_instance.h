#pragma once
// The named mutex that keeps one launcher per user: an exclusive flock on
// ${XDG_RUNTIME_DIR:-/tmp}/<name>-<uid>.lock, held as long as the object lives (and so, for
// the launcher, for the life of the process). The kernel frees it when the process dies, also
// when it is killed. The descriptor is close-on-exec, so programs the launcher starts never
// hold the lock on its behalf.
#include <string>

#include "platform/unique_fd.h"

namespace rivu {

class TSingleInstance {
 public:
  // Tries to take the lock `name` at once, without waiting; Acquired() tells the outcome.
  explicit TSingleInstance(const std::string& name);
  // The same with an explicit folder for the lock file (tests).
  TSingleInstance(const std::string& name, const std::string& folder);
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // False when another holder has it, or the lock file cannot be opened.
  bool Acquired() const { return fd_.Valid(); }

 private:
  UniqueFd fd_;
};

// ${XDG_RUNTIME_DIR:-/tmp}
std::string RuntimeFolder();

}  // namespace rivu
