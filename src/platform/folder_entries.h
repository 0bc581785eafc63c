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

struct FolderName {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, DT_LNK...: of the entry itself, a link not followed
};

// The same with each entry's kind only, as the listing gives it (a file system that does not
// say is asked for the entry's status): no status read per entry where the kind is enough.
std::vector<FolderName> ReadFolderNames(int folderFd);

}  // namespace rivu
