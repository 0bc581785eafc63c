// Staging beside the target: the folders are made as needed and kept open for the files after
// it, and whatever a killed pass left at a staged name (a file, a link to outside the tree) is
// replaced, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "update/install/install_tree.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

void WriteAll(StagedFile& staged, const std::string& bytes) {
  ASSERT_EQ(staged.WriteAt(bytes.data(), bytes.size(), 0), 0);
}

TEST(StagedFileTest, FilesOfOneFolderShareItAndEachGoesInPlace) {
  TempDir root;
  InstallTree tree(root.path().string());
  StagedFile a = tree.Stage("Data/deep/a.bin", "new");
  StagedFile b = tree.Stage("Data/deep/b.bin", "new");
  StagedFile c = tree.Stage("Data/other.bin", "new");
  EXPECT_EQ(a.FolderFd(), b.FolderFd());  // one descriptor for the folder, not one per file
  EXPECT_NE(a.FolderFd(), c.FolderFd());
  WriteAll(a, "first");
  WriteAll(b, "second");
  WriteAll(c, "third");
  a.CommitAs(0644);
  b.CommitAs(0644);
  c.CommitAs(0644);
  EXPECT_EQ(ReadFileBytes(root.path() / "Data/deep/a.bin"), "first");
  EXPECT_EQ(ReadFileBytes(root.path() / "Data/deep/b.bin"), "second");
  EXPECT_EQ(ReadFileBytes(root.path() / "Data/other.bin"), "third");
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(root.path())) entries += !e.is_directory();
  EXPECT_EQ(entries, 3u);  // no staged file is left
}

TEST(StagedFileTest, WhatAKilledPassLeftAtTheStagedNameIsReplacedNeverFollowed) {
  TempDir root, outside;
  const fs::path target = outside.path() / "victim";
  outside.Write("victim", "keep me");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to outside the tree" : "a stale staged file");
    InstallTree tree(root.path().string());
    fs::create_directories(root.path() / "Data");
    const fs::path leftover = root.path() / "Data" / InstallTree::StagedName("a.bin", "new");
    fs::remove(leftover);
    if (link) {
      fs::create_symlink(target, leftover);
    } else {
      root.Write("Data/" + leftover.filename().string(), "half a file from before");
    }
    StagedFile staged = tree.Stage("Data/a.bin", "new");
    WriteAll(staged, "new bytes");
    staged.CommitAs(0644);
    EXPECT_EQ(ReadFileBytes(root.path() / "Data/a.bin"), "new bytes");
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
    EXPECT_EQ(ReadFileBytes(target), "keep me");
  }
}

}  // namespace
}  // namespace rivu
