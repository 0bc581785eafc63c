#pragma once
// One writer at a time per patch-server tree: an exclusive lock on a file in SERVER_ROOT, beside
// zv/ and so outside what the server hands out, held for the length of a build or a signing.
#include <string>

namespace rivu::patch {

inline constexpr char kLockFileName[] = ".rivu-patch.lock";

class TreeLock {
 public:
  // Takes the lock on SERVER_ROOT/.rivu-patch.lock at once or throws rivu::Error ("another
  // build is writing ..."). Older builds locked `liveDir`/.rivu-patch.lock, where the server
  // handed it out: one found there is removed once its lock is taken too (so that an older
  // build at work is still waited for), or refused while another process holds it.
  TreeLock(const std::string& serverRoot, const std::string& liveDir);
  ~TreeLock();
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

  const std::string& path() const { return path_; }
  // True when this lock made its file (no earlier build or signing left one there).
  bool madeFile() const { return madeFile_; }

 private:
  std::string path_;
  bool madeFile_ = false;
  int fd_ = -1;
};

}  // namespace rivu::patch
