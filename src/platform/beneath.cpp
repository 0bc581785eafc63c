/*
 * Opens files and folders below a root descriptor in one of two ways. The first is a single
 * openat2 call, in which the kernel keeps the lookup below the root. The second is a walk that
 * opens one level at a time, each relative to the descriptor of the level before. Paths are first
 * cut at "/" into levels and checked, so both ways apply the same rules. The walk is used only
 * when openat2 fails with ENOSYS; any other openat2 failure is returned as it is.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define RIVU_HAVE_OPENAT2_HEADER 1
#endif

namespace rivu {

namespace {

// Each "/" marks a boundary, so "a//b" and "a/" give empty levels, which ValidLevels then refuses,
// and "" gives one empty level.
std::vector<std::string> Levels(std::string_view relative) {
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    levels.emplace_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return levels;
}

bool ValidLevels(const std::vector<std::string>& levels) {
  for (const std::string& level : levels) {
    if (level.empty() || level == "." || level == ".." || level.find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

#ifdef RIVU_HAVE_OPENAT2_HEADER
// -1 with errno ENOSYS when the kernel has no openat2.
int OpenAt2(int rootFd, const std::string& relative, int flags, unsigned mode) {
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags);
  // The kernel refuses a nonzero mode when the flags have no O_CREAT, so the mode is passed only
  // with O_CREAT.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EAGAIN) continue;  // a rename raced the lookup: try again
    return static_cast<int>(fd);
  }
}
#endif

// Walks the folder levels one by one with O_NOFOLLOW, creating missing ones when asked.
UniqueFd WalkFolders(int rootFd, const std::vector<std::string>& levels, size_t count, bool create,
                     const MakeFolder& makeFolder) {
  // The walk starts from a new descriptor for ".", so rootFd itself is never replaced while
  // current moves down the levels.
  UniqueFd current(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.Valid()) return current;
  for (size_t i = 0; i < count; ++i) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(current.Get(), levels[i].c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      const int made = makeFolder ? makeFolder(current.Get(), levels[i].c_str(), 0777)
                                  : ::mkdirat(current.Get(), levels[i].c_str(), 0777);
      // EEXIST is accepted because the folder may have been made between the failed open and the
      // mkdir. The reopen below still refuses it if it is a link or not a folder.
      if (made != 0 && errno != EEXIST) {
        return UniqueFd();
      }
      fd = ::openat(current.Get(), levels[i].c_str(), flags);
    }
    if (fd < 0) {
      // O_NOFOLLOW with O_DIRECTORY reports a link as ENOTDIR on some kernels: tell them apart.
      struct stat st;
      if (errno == ENOTDIR &&
          ::fstatat(current.Get(), levels[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
      return UniqueFd();
    }
    // The level just opened becomes the base for the next openat.
    current.Reset(fd);
  }
  return current;
}

}  // namespace

bool SplitRelativePath(std::string_view relative, std::string& folder, std::string& leaf) {
  if (relative.empty() || relative.front() == '/') return false;
  const std::vector<std::string> levels = Levels(relative);
  if (!ValidLevels(levels)) return false;
  const size_t slash = relative.rfind('/');
  // The folder part is the text before the last "/": "a/b/c" gives "a/b", and "c" gives "".
  folder = slash == std::string_view::npos ? "" : std::string(relative.substr(0, slash));
  leaf = levels.back();
  return true;
}

UniqueFd OpenFolderBeneath(int rootFd, std::string_view relative, bool create,
                           const MakeFolder& makeFolder) {
  // An empty path walks no levels, so the result is a new descriptor for the root's ".".
  if (relative.empty()) return WalkFolders(rootFd, {}, 0, false, makeFolder);
  if (relative.front() == '/') {
    errno = EINVAL;
    return UniqueFd();
  }
  const std::vector<std::string> levels = Levels(relative);
  if (!ValidLevels(levels)) {
    errno = EINVAL;
    return UniqueFd();
  }
#ifdef RIVU_HAVE_OPENAT2_HEADER
  // openat2 cannot make folders, so a call with create always uses the walk.
  if (!create) {
    const int fd = OpenAt2(rootFd, std::string(relative), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0 || errno != ENOSYS) return UniqueFd(fd);
  }
#endif
  return WalkFolders(rootFd, levels, levels.size(), create, makeFolder);
}

UniqueFd OpenFileBeneath(int rootFd, std::string_view relative, int flags, unsigned mode) {
  std::string folder, leaf;
  if (!SplitRelativePath(relative, folder, leaf)) {
    errno = EINVAL;
    return UniqueFd();
  }
  // In the walk, O_NOFOLLOW also refuses a link as the last level. In the openat2 call,
  // RESOLVE_NO_SYMLINKS refuses it as well.
  flags |= O_NOFOLLOW | O_CLOEXEC;
#ifdef RIVU_HAVE_OPENAT2_HEADER
  const int fd = OpenAt2(rootFd, std::string(relative), flags, mode);
  if (fd >= 0 || errno != ENOSYS) return UniqueFd(fd);
#endif
  // The folder part is opened without create, so a missing folder gives ENOENT instead of being
  // made.
  UniqueFd parent = OpenFolderBeneath(rootFd, folder, false);
  if (!parent.Valid()) return parent;
  return UniqueFd(::openat(parent.Get(), leaf.c_str(), flags, mode));
}

}  // namespace rivu
