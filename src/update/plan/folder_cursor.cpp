/*
 * Resolves manifest paths through a cached open folder: Parent reopens only when a path's folder
 * differs from the last one, and Inspect and OpenRegular then work on the leaf relative to that
 * descriptor.
 */
#include "update/plan/folder_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/beneath.h"
#include "platform/regular_file.h"

namespace rivu {

std::vector<FolderCursor> FolderCursor::PerWorker(const InstallTree& tree, unsigned workers) {
  std::vector<FolderCursor> cursors;
  cursors.reserve(workers);
  // Each worker needs its own cursor, since the cached folder changes with every call and is not
  // locked.
  for (unsigned w = 0; w < workers; ++w) cursors.emplace_back(tree);
  return cursors;
}

int FolderCursor::Parent(const std::string& relative, std::string& leaf) {
  std::string folder;
  if (!SplitRelativePath(relative, folder, leaf)) return -1;
  // A failed open is cached too, so later files in the same folder get -1 without another attempt.
  if (!opened_ || folder != folder_) {
    folderFd_ = OpenFolderBeneath(tree_.RootFd(), folder, false);
    folder_ = std::move(folder);
    opened_ = true;
  }
  return folderFd_.Get();
}

TreeEntryState FolderCursor::Inspect(const std::string& relative) {
  std::string leaf;
  const int parent = Parent(relative, leaf);
  struct stat st;
  if (parent < 0 || ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return TreeEntryState::Of(st);
}

UniqueFd FolderCursor::OpenRegular(const std::string& relative) {
  std::string leaf;
  const int parent = Parent(relative, leaf);
  if (parent < 0) return UniqueFd();
  // O_NONBLOCK: a FIFO swapped in meanwhile does not block the open.
  return OnlyRegular(
      UniqueFd(::openat(parent, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)));
}

}  // namespace rivu
