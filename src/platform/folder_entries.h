#pragma once
// The entries of an open folder, read without following links: the walks over an installation
// (leftovers to remove, files that could be copied) list a folder this way and decide by what
// stands at each name.
#include <sys/stat.h>

#include <string>
#include <vector>

namespace rivu {

struct FolderEntry {
  std::string name;
  struct stat status;  // of the entry itself, a link not followed
};

// Every entry of the folder open as `folderFd` but "." and "..", from its first; an entry that
// vanished while it was read is left out. Empty when the folder cannot be read. `folderFd`
// stays open and usable.
std::vector<FolderEntry> ReadFolderEntries(int folderFd);

}  // namespace rivu
