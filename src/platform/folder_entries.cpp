#include "platform/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/unique_fd.h"

namespace rivu {

namespace {

// Calls `take` with every entry of the folder open as `folderFd` but "." and "..".
template <typename Take>
void ListFolder(int folderFd, Take&& take) {
  // A duplicate, which the listing owns and closes; it shares the folder's reading position,
  // which an earlier listing may have left at the end.
  UniqueFd dupFd(::dup(folderFd));
  if (!dupFd.Valid()) return;
  DIR* dir = ::fdopendir(dupFd.Get());
  if (!dir) return;
  dupFd.Release();  // the listing owns it now, and closedir closes it
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    take(*e);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<FolderEntry> ReadFolderEntries(int folderFd) {
  std::vector<FolderEntry> entries;
  ListFolder(folderFd, [&](const dirent& e) {
    FolderEntry entry{e.d_name, {}};
    if (::fstatat(folderFd, e.d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) return;
    entries.push_back(std::move(entry));
  });
  return entries;
}

std::vector<FolderName> ReadFolderNames(int folderFd) {
  std::vector<FolderName> names;
  ListFolder(folderFd, [&](const dirent& e) {
    unsigned char type = e.d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(folderFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      type = static_cast<unsigned char>(IFTODT(st.st_mode));
    }
    names.push_back({e.d_name, type});
  });
  return names;
}

}  // namespace rivu
