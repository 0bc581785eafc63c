#pragma once
// Looks at installed files through the folder of the last one, kept open: the manifest lists
// the files of a folder one after another, so a walk over a game of 100,000 files resolves
// each of its folders once, not each file's whole path twice. Folders are opened beneath the
// installation without following links, as InstallTree does; a file itself is never reached
// through a link either. One cursor per thread.
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "update/install/install_tree.h"

namespace rivu {

class FolderCursor {
 public:
  explicit FolderCursor(const InstallTree& tree) : tree_(tree) {}
  // One cursor for each of `workers` threads (ParallelFor's worker index picks it).
  static std::vector<FolderCursor> PerWorker(const InstallTree& tree, unsigned workers);

  // What is at `relative` ("/" between levels), as InstallTree::Inspect tells it.
  TreeEntryState Inspect(const std::string& relative);
  // The regular file at `relative` opened for reading; invalid when there is none.
  UniqueFd OpenRegular(const std::string& relative);

 private:
  // The open folder of `relative` (-1 when there is none) and the file's name in it.
  int Parent(const std::string& relative, std::string& leaf);

  const InstallTree& tree_;
  bool opened_ = false;
  std::string folder_;
  UniqueFd folderFd_;
};

}  // namespace rivu
