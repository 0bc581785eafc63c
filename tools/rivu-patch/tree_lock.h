#pragma once
// One writer at a time per patch-server tree: an exclusive lock on a file in zv/live, held for
// the length of a build or a signing.
#include <string>

namespace rivu::patch {

inline constexpr char kLockFileName[] = ".rivu-patch.lock";

class TreeLock {
 public:
  // Takes the lock at once or throws rivu::Error ("another build is writing ...").
  explicit TreeLock(const std::string& liveDir);
  ~TreeLock();
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace rivu::patch
