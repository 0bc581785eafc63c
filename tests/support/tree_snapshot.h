#pragma once
// What a folder holds, for tests that check a tree stayed exactly as it was.
#include <filesystem>
#include <map>
#include <string>

namespace rivu::test {

// Every folder, file and link below `root` with its permission bits, and the size and a hash
// of each file's content, by relative path: two equal snapshots are the same tree. Empty for a
// root that does not exist.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

}  // namespace rivu::test
