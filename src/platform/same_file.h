#pragma once
// Whether two paths name one file or folder, as the kernel sees it: the same device and inode,
// whatever symbolic links or doubled separators either path goes through.
#include <string>

namespace rivu {

// True when both paths exist (links followed) and name the same file or folder; false when
// either cannot be looked up.
bool NameSameFile(const std::string& a, const std::string& b);

// The folder part of an absolute native path ("/a/b" -> "/a", "/b" -> "/"), and its last
// component; false when `path` holds no "/".
bool SplitFolderAndName(const std::string& path, std::string& folder, std::string& name);

// True when `a` and `b` name files of the same name in the same folder, that folder perhaps
// reached through a symbolic link on one side: the names are compared exactly, the folders by
// NameSameFile. The files themselves need not exist.
bool SameNameInSameFolder(const std::string& a, const std::string& b);

}  // namespace rivu
