// The installation's file-system calls under a real pass (nginx, real files): one of them
// failing at every step of staging and replacement, the process killed just before each of
// them, and the order in which files are flushed and renamed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/engine_fixture.h"
#include "support/scripted_install_calls.h"
#include "update/update_pass.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using Game = std::map<std::string, PublishedFile>;
using Contents = std::map<std::string, std::string>;

std::string Noise(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return s;
}

// A small game: plain and packed files, one in a folder of its own name in Cyrillic.
Game Version1() {
  return {
      {"readme.txt", {"Tessary II, version 1\r\n", 1, 0}},
      {"Data\\a.bin", {Noise(70000, 1), 1, 1}},
      {"Data\\same.bin", {"the same in both versions", 1, 1}},
      {"system\\zv.dll", {Noise(5000, 2), 1, 1}},
  };
}

// Three files changed and one added, in a folder the update makes.
Game Version2() {
  Game g = Version1();
  g["readme.txt"] = {"Tessary II, version 2, a longer text\r\n", 2, 0};
  g["Data\\a.bin"] = {Noise(60000, 3), 2, 1};
  g["system\\zv.dll"] = {Noise(6000, 4), 2, 1};
  g["Новое\\added.bin"] = {"added in version 2", 2, 1};
  return g;
}

// The files of `game` by native relative path.
Contents ContentsOf(const Game& game) {
  Contents files;
  for (const auto& [path, file] : game) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    files[native] = file.content;
  }
  return files;
}

bool IsStaged(const std::string& relative) {
  return relative.find(".rivu-tmp-") != std::string::npos;
}

// Failing these is never something a pass may go on after.
bool MustFailThePass(InstallCall call) {
  return call == InstallCall::kPWrite || call == InstallCall::kFchmod ||
         call == InstallCall::kFsync || call == InstallCall::kSyncfs ||
         call == InstallCall::kRenameAt || call == InstallCall::kMkdirAt;
}

class InstallCallsTest : public EngineTest {
 protected:
  // A pass that compares every file, through `calls` (the kernel's when null).
  UpdateRequest Through(InstallCalls* calls) const {
    UpdateRequest request = Request(true);
    request.installCalls = calls;
    return request;
  }

  // Empties the installation and writes `files` into it.
  void Restore(const Contents& files) {
    for (const auto& e : fs::directory_iterator(install_.path())) fs::remove_all(e.path());
    for (const auto& [relative, content] : files) {
      fs::create_directories(Installed(relative).parent_path());
      std::ofstream(Installed(relative), std::ios::binary) << content;
    }
  }

  // Every file of the installation holds its content in `before` or in `after` (a file that
  // `before` lacks may be missing), whole; staged files beside them do not count.
  ::testing::AssertionResult OldOrNew(const Contents& before, const Contents& after) const {
    const Contents found = FileContents(install_.path());
    for (const auto& [relative, content] : found) {
      if (IsStaged(relative)) continue;
      const auto old = before.find(relative);
      const auto now = after.find(relative);
      const bool isOld = old != before.end() && old->second == content;
      const bool isNew = now != after.end() && now->second == content;
      if (!isOld && !isNew)
        return ::testing::AssertionFailure()
               << relative << " is neither old nor new (" << content.size() << " bytes)";
    }
    for (const auto& [relative, content] : before) {
      if (!found.count(relative)) return ::testing::AssertionFailure() << relative << " is gone";
    }
    return ::testing::AssertionSuccess();
  }

  // For every errno of the table, the pass from `before` to `after` with its Nth call failing,
  // for every N up to the number of calls the pass makes: the failure is reported (an
  // interrupted call is made again and the pass succeeds), every file is old or new, and a
  // clean pass then brings the installation to `after`.
  void FailEveryCall(const Contents& before, const Contents& after) {
    for (const int error : {ENOSPC, EIO, EINTR}) {
      for (size_t n = 1;; ++n) {
        SCOPED_TRACE(std::string("call ") + std::to_string(n) + " fails with " +
                     std::strerror(error));
        ASSERT_LT(n, 1000u) << "the pass never ends its calls";
        Restore(before);
        ScriptedInstallCalls calls;
        calls.FailAt(n, error);
        const std::string reason = RunPass(Through(&calls));
        if (!calls.Failed()) {
          // Fewer calls than n: every step has had its failure.
          EXPECT_GT(n, 10u) << "the pass made too few calls to have gone through the seam";
          EXPECT_EQ(reason, "");
          EXPECT_EQ(FileContents(install_.path()), after);
          break;
        }
        const RecordedInstallCall failed = calls.Record()[n - 1];
        SCOPED_TRACE(std::string("the failing call: ") + InstallCallName(failed.call) + " " +
                     failed.name);
        if (error == EINTR) {
          EXPECT_EQ(reason, "");
        } else if (MustFailThePass(failed.call)) {
          EXPECT_NE(reason, "");
        }
        EXPECT_TRUE(OldOrNew(before, after));
        if (reason.empty()) {
          Contents found = FileContents(install_.path());
          std::erase_if(found, [](const auto& f) { return IsStaged(f.first); });
          EXPECT_EQ(found, after);
        }
        // The next pass, undisturbed, finishes the work and leaves nothing staged.
        ASSERT_EQ(RunPass(Through(nullptr)), "");
        EXPECT_EQ(FileContents(install_.path()), after);
      }
    }
  }
};

TEST_F(InstallCallsTest, AFirstInstallationWithAnyCallFailingLeavesNoBrokenFile) {
  server_.Publish(Version2());
  FailEveryCall({}, ContentsOf(Version2()));
}

TEST_F(InstallCallsTest, AnUpdateWithAnyCallFailingLeavesEachFileOldOrNew) {
  server_.Publish(Version2());
  FailEveryCall(ContentsOf(Version1()), ContentsOf(Version2()));
}

// The pass runs in a child process that kills itself just before its Nth call, for every N:
// a crash at every step, between the flush of a batch and its renames among them.
TEST_F(InstallCallsTest, KilledJustBeforeAnyCallTheNextPassEndsWithTheNewVersion) {
  server_.Publish(Version2());
  const Contents before = ContentsOf(Version1()), after = ContentsOf(Version2());
  Restore(before);
  ScriptedInstallCalls probe;
  ASSERT_EQ(RunPass(Through(&probe)), "");
  const size_t total = probe.Count();
  ASSERT_GT(total, 10u);
  for (size_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n) + " of " + std::to_string(total));
    Restore(before);
    const UpdateRequest request = Through(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScriptedInstallCalls calls;
      calls.KillAt(n);
      UpdateRequest killed = request;
      killed.installCalls = &calls;
      TUpdateThreadParam job;
      RunUpdatePass(killed, job);
      _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(OldOrNew(before, after));
    ASSERT_EQ(RunPass(Through(nullptr)), "");
    EXPECT_EQ(FileContents(install_.path()), after);
  }
}

// Whether `record` flushed the bytes of every staged file before its rename (an fsync of the
// file, or a syncfs of its file system, after the file was sealed) and flushed the folder after
// the rename.
::testing::AssertionResult FlushedInOrder(const std::vector<RecordedInstallCall>& record) {
  size_t renames = 0;
  for (size_t i = 0; i < record.size(); ++i) {
    const RecordedInstallCall& rename = record[i];
    if (rename.call != InstallCall::kRenameAt || rename.result != 0 || !IsStaged(rename.name))
      continue;
    ++renames;
    const TreeNode file = rename.node;
    if (file.inode == 0)
      return ::testing::AssertionFailure() << "renamed an unknown file " << rename.name;
    size_t sealed = i;
    while (sealed > 0 && !(record[sealed - 1].call == InstallCall::kFchmod &&
                           record[sealed - 1].node == file && record[sealed - 1].result == 0))
      --sealed;
    if (sealed == 0)
      return ::testing::AssertionFailure() << rename.name << " was renamed without its seal";
    bool flushed = false;
    for (size_t k = sealed; k < i && !flushed; ++k) {
      const RecordedInstallCall& c = record[k];
      flushed = c.result == 0 && ((c.call == InstallCall::kFsync && c.node == file) ||
                                  (c.call == InstallCall::kSyncfs && c.node.device == file.device));
    }
    if (!flushed)
      return ::testing::AssertionFailure()
             << rename.name << " (call " << i << ") was renamed before a flush of its bytes";
    bool folderFlushed = false;
    for (size_t k = i + 1; k < record.size() && !folderFlushed; ++k) {
      const RecordedInstallCall& c = record[k];
      folderFlushed = c.call == InstallCall::kFsync && c.result == 0 && c.node == rename.folder;
    }
    if (!folderFlushed)
      return ::testing::AssertionFailure()
             << "the folder of " << rename.name << " was not flushed after its rename";
  }
  if (renames == 0) return ::testing::AssertionFailure() << "no staged file was renamed";
  return ::testing::AssertionSuccess();
}

// A game of many small files in a few folders, and an update of a third of them.
Game ManyFiles(uint32_t version) {
  Game game;
  for (int i = 0; i < 600; ++i) {
    const bool changed = version > 1 && i % 3 == 0;
    const std::string path = "folder" + std::to_string(i % 4) + "\\file" + std::to_string(i);
    game[path] = {Noise(200 + static_cast<size_t>(i) * 7, changed ? 1000u + i : i),
                  changed ? version : 1u, i % 2};
  }
  return game;
}

TEST_F(InstallCallsTest, NoFileIsRenamedBeforeItsBytesAreFlushedAndFlushesAreFewerThanFiles) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    server_.Publish(ManyFiles(version));
    ScriptedInstallCalls calls;
    ASSERT_EQ(RunPass(Through(&calls)), "");
    EXPECT_EQ(FileContents(install_.path()), ContentsOf(ManyFiles(version)));
    const std::vector<RecordedInstallCall> record = calls.Record();
    EXPECT_TRUE(FlushedInOrder(record));
    // The decoded bytes are written through the calls too (every other file is packed).
    EXPECT_GE(calls.Count(InstallCall::kPWrite), version == 1 ? 300u : 100u);
    // The flushes are shared: a few per batch of files, not one or two per file.
    const size_t renames = calls.Count(InstallCall::kRenameAt);
    const size_t flushes = calls.Count(InstallCall::kFsync) + calls.Count(InstallCall::kSyncfs);
    EXPECT_GE(renames, version == 1 ? 600u : 200u);
    EXPECT_LT(flushes * 10, renames) << flushes << " flushes for " << renames << " renames";
  }
}

}  // namespace
}  // namespace rivu::test
