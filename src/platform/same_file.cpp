/*
 * Compares paths by the device and inode that stat reports, either for the paths themselves or for
 * the folders holding them.
 */
#include "platform/same_file.h"

#include <sys/stat.h>

namespace rivu {

bool NameSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SplitFolderAndName(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

bool SameNameInSameFolder(const std::string& a, const std::string& b) {
  std::string folderA, nameA, folderB, nameB;
  if (!SplitFolderAndName(a, folderA, nameA) || !SplitFolderAndName(b, folderB, nameB))
    return false;
  // Only the folders are looked up, so "/a/x" and "/l/x", with /l a link to /a, match even if x
  // does not exist. A path ending in "/" never matches.
  return !nameA.empty() && nameA == nameB && NameSameFile(folderA, folderB);
}

}  // namespace rivu
