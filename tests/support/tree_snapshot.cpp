#include "support/tree_snapshot.h"

#include <functional>

#include "support/temp_dir.h"

namespace rivu::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string entry =
        std::to_string(static_cast<unsigned>(fs::symlink_status(e.path()).permissions())) + " ";
    if (e.is_symlink()) {
      entry += "link " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entry += "folder";
    } else {
      const std::string content = ReadFileBytes(e.path());
      entry += "file " + std::to_string(content.size()) + " " +
               std::to_string(std::hash<std::string>{}(content));
    }
    tree[fs::relative(e.path(), root).string()] = entry;
  }
  return tree;
}

}  // namespace rivu::test
