#pragma once
// What a folder holds, for tests that check a tree stayed exactly as it was, that two runs made
// the same tree, or what its files hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rivu::test {

// Every folder, file and link below `root` with its permission bits, and the size and a hash
// of each file's content, by relative path: two equal snapshots are the same tree. Empty for a
// root that does not exist.
std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root);

// Every regular file below `root` with its whole content, by relative path (hidden files
// included, links not followed), for comparing with what was written or published; empty when
// `root` does not exist.
std::map<std::string, std::string> FileContents(const std::filesystem::path& root);

// Success when the folders `a` and `b` hold the same tree (as TreeSnapshot sees it); otherwise the
// message names the entries that differ.
::testing::AssertionResult SameTree(const std::filesystem::path& a, const std::filesystem::path& b);

// The snapshots of some folders, taken when it is made, for checking that a refused or failed
// run left each of them exactly as it was:
//   const TreesAsTheyWere served({Root(), History()});
//   ... a run that must change nothing ...
//   EXPECT_TRUE(served.Unchanged());
class TreesAsTheyWere {
 public:
  explicit TreesAsTheyWere(const std::vector<std::filesystem::path>& roots);

  // Success when every folder is as it was; otherwise the message names each one that is not
  // and the entries added, removed or changed in it.
  ::testing::AssertionResult Unchanged() const;

 private:
  std::vector<std::pair<std::filesystem::path, std::map<std::string, std::string>>> trees_;
};

}  // namespace rivu::test
