#include "update/plan/folder_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/beneath.h"

namespace rivu {

int FolderCursor::Parent(const std::string& relative, std::string& leaf) {
  std::string folder;
  if (!SplitRelativePath(relative, folder, leaf)) return -1;
  if (!opened_ || folder != folder_) {
    folderFd_ = OpenFolderBeneath(tree_.RootFd(), folder, false);
    folder_ = std::move(folder);
    opened_ = true;
  }
  return folderFd_.Get();
}

TreeEntryState FolderCursor::Inspect(const std::string& relative) {
  TreeEntryState state;
  std::string leaf;
  const int parent = Parent(relative, leaf);
  struct stat st;
  if (parent < 0 || ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return state;
  if (S_ISREG(st.st_mode)) {
    state.kind = TreeEntryState::kRegular;
    state.size = static_cast<uint64_t>(st.st_size);
    state.permissions = st.st_mode & 07777;
  } else if (S_ISLNK(st.st_mode)) {
    state.kind = TreeEntryState::kLink;
  } else if (S_ISDIR(st.st_mode)) {
    state.kind = TreeEntryState::kFolder;
  } else {
    state.kind = TreeEntryState::kSpecial;
  }
  return state;
}

UniqueFd FolderCursor::OpenRegular(const std::string& relative) {
  std::string leaf;
  const int parent = Parent(relative, leaf);
  if (parent < 0) return UniqueFd();
  // O_NONBLOCK: a FIFO swapped in meanwhile does not block the open.
  UniqueFd fd(::openat(parent, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (fd.Valid() && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.Reset();
  return fd;
}

}  // namespace rivu
