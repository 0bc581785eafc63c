#include "support/tree_snapshot.h"

#include <functional>

#include "support/temp_dir.h"

namespace rivu::test {

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// The words that tell how an entry of one tree stands in the other.
struct DifferenceWords {
  const char* missing;  // in the first tree only
  const char* extra;    // in the second tree only
  const char* changed;  // in both, not the same
};
constexpr DifferenceWords kSinceThen = {"removed", "added", "changed"};
constexpr DifferenceWords kBesideTheOther = {"missing", "extra", "differs"};

// The entries in which `second` differs from `first`, one a line ("removed x", "added y",
// "changed z: first -> second" in the words given); "" when there are none. At most the
// first 20 are named.
std::string Differences(const Tree& first, const Tree& second, const DifferenceWords& words) {
  constexpr int kMostNamed = 20;
  std::string out;
  int named = 0;
  const auto add = [&](const std::string& line) {
    if (named++ < kMostNamed) out += "  " + line + "\n";
  };
  for (const auto& [name, entry] : first) {
    const auto it = second.find(name);
    if (it == second.end())
      add(words.missing + (" " + name));
    else if (it->second != entry)
      add(words.changed + (" " + name) + ": " + entry + " -> " + it->second);
  }
  for (const auto& [name, entry] : second)
    if (!first.contains(name)) add(words.extra + (" " + name));
  if (named > kMostNamed) out += "  and " + std::to_string(named - kMostNamed) + " more\n";
  return out;
}

}  // namespace

Tree TreeSnapshot(const fs::path& root) {
  Tree tree;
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

Tree FileContents(const fs::path& root) {
  Tree out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink())
      out[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path());
  return out;
}

::testing::AssertionResult SameTree(const fs::path& a, const fs::path& b) {
  const std::string differences = Differences(TreeSnapshot(a), TreeSnapshot(b), kBesideTheOther);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << b << " is not the tree " << a << " is:\n" << differences;
}

TreesAsTheyWere::TreesAsTheyWere(const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) trees_.emplace_back(root, TreeSnapshot(root));
}

::testing::AssertionResult TreesAsTheyWere::Unchanged() const {
  std::string message;
  for (const auto& [root, before] : trees_) {
    const std::string differences = Differences(before, TreeSnapshot(root), kSinceThen);
    if (!differences.empty()) message += root.string() + " changed:\n" + differences;
  }
  if (message.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << message;
}

}  // namespace rivu::test
