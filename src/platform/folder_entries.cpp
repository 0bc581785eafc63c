#include "platform/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/unique_fd.h"

namespace rivu {

std::vector<FolderEntry> ReadFolderEntries(int folderFd) {
  std::vector<FolderEntry> entries;
  // A duplicate, which the listing owns and closes; it shares the folder's reading position,
  // which an earlier listing may have left at the end.
  UniqueFd dupFd(::dup(folderFd));
  if (!dupFd.Valid()) return entries;
  DIR* dir = ::fdopendir(dupFd.Get());
  if (!dir) return entries;
  dupFd.Release();  // the listing owns it now, and closedir closes it
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry{e->d_name, {}};
    if (::fstatat(folderFd, e->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

}  // namespace rivu
