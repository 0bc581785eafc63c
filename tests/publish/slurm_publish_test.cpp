// A sharded build through a real Slurm cluster of this machine: the recipe in docs/slurm runs
// 4 shards as an array job and the merge as a job that depends on it; the published tree is
// byte for byte what one build on one machine publishes. A shard made to fail makes the merge
// refuse, naming it, and the server tree stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::SameTree;
using test::ToolResult;
using test::TreesAsTheyWere;

constexpr unsigned kShards = 4;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class SlurmPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ToolResult r =
        test::RunShellCommand(Quote(RIVU_SOURCE_DIR "/tests/support/slurm-cluster") + " start " +
                              Quote(Cluster()) + " 2>&1");
    if (r.exitCode == 3) GTEST_SKIP() << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    started_ = true;
  }
  void TearDown() override {
    // Exactly the daemons this test started, by the pids the script recorded.
    if (started_) {
      test::RunShellCommand(Quote(RIVU_SOURCE_DIR "/tests/support/slurm-cluster") + " stop " +
                            Quote(Cluster()));
    }
  }

  std::string Cluster() const { return (dir_.path() / "cluster").string(); }
  fs::path Game() const { return dir_.path() / "game"; }
  fs::path Root() const { return dir_.path() / "srv"; }
  fs::path OneMachineRoot() const { return dir_.path() / "one"; }
  std::string Env() const {
    return "SLURM_CONF=" + Quote(Cluster() + "/slurm.conf") +
           " RIVU_PATCH=" + Quote(RIVU_PATCH_EXE) + " RIVU_LOG_DIR=" + Quote(dir_.str()) + " ";
  }

  void WriteGame(int version) {
    fs::remove_all(Game());
    for (int i = 0; i < 12; ++i) {
      std::string content;
      for (int line = 0; line < 300 * (i + 1); ++line) {
        content += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
      }
      // Version 2 changes one file: one shard has work, and that one is made to fail.
      if (version > 1 && i == 5) content += "changed in 2\n";
      dir_.Write("game/f" + std::to_string(i) + ".bin", content);
    }
  }
  void BuildOnOneMachine(uint32_t version) {
    const ToolResult r =
        test::RunTool({RIVU_PATCH_EXE, "build", "--version", std::to_string(version),
                       Game().string(), OneMachineRoot().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // Submits the recipe; the merge's job id.
  std::string Submit(uint32_t version, const std::string& mergeAfter) {
    const ToolResult r =
        test::RunShellCommand(Env() + "RIVU_MERGE_AFTER=" + mergeAfter + " " +
                              Quote(RIVU_SOURCE_DIR "/docs/slurm/rivu-publish") + " " +
                              std::to_string(kShards) + " " + std::to_string(version) + " " +
                              Quote(Game().string()) + " " + Quote(Root().string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // "ARRAY_ID MERGE_ID": the shards' array job, then the merge.
    std::string ids = r.output;
    while (!ids.empty() && (ids.back() == '\n' || ids.back() == ' ')) ids.pop_back();
    const size_t blank = ids.find(' ');
    EXPECT_NE(blank, std::string::npos) << ids;
    EXPECT_EQ(ids.substr(0, blank).find_first_not_of("0123456789"), std::string::npos) << ids;
    return ids.substr(blank + 1);
  }
  // The job's state once it has ended (COMPLETED, FAILED, ...); waits at most 5 minutes.
  std::string WaitForEnd(const std::string& job) {
    for (int i = 0; i < 3000; ++i) {
      const ToolResult r =
          test::RunShellCommand(Env() + "scontrol -o show job " + Quote(job) + " 2>&1");
      // A dependency that can never be met: the job would wait for ever.
      if (r.output.find("DependencyNeverSatisfied") != std::string::npos) {
        return "PENDING (DependencyNeverSatisfied)";
      }
      const size_t at = r.output.find("JobState=");
      if (at != std::string::npos) {
        const std::string state = r.output.substr(at + 9, r.output.find(' ', at) - at - 9);
        if (state != "PENDING" && state != "RUNNING" && state != "CONFIGURING" &&
            state != "COMPLETING") {
          return state;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "still running after 5 minutes: " + test::RunShellCommand(Env() + "squeue 2>&1").output;
  }
  std::string MergeLog(const std::string& job) const {
    return test::ReadFileBytes(dir_.path() / ("rivu-merge-" + job + ".log"));
  }

  test::TempDir dir_;
  bool started_ = false;
};

TEST_F(SlurmPublishTest, ArrayOfShardsAndADependentMergePublishWhatOneMachinePublishes) {
  WriteGame(1);
  BuildOnOneMachine(1);
  const std::string merge = Submit(1, "afterok");
  ASSERT_FALSE(merge.empty());
  ASSERT_EQ(WaitForEnd(merge), "COMPLETED") << MergeLog(merge);
  EXPECT_NE(MergeLog(merge).find("version 1 published"), std::string::npos) << MergeLog(merge);
  EXPECT_TRUE(SameTree(OneMachineRoot(), Root()));
  EXPECT_TRUE(SameTree(dir_.path() / "one.rivu-history", dir_.path() / "srv.rivu-history"));

  // Version 2: the one shard with work finds its staged copy's place taken and fails; the
  // merge runs anyway (afterany) and must refuse.
  WriteGame(2);
  fs::create_directories(Root() / ".rivu-shards" / "copies" / "f5.bin.zip");
  const TreesAsTheyWere served({Root() / "zv", dir_.path() / "srv.rivu-history"});
  const std::string failing = Submit(2, "afterany");
  ASSERT_FALSE(failing.empty());
  EXPECT_EQ(WaitForEnd(failing), "FAILED") << MergeLog(failing);
  unsigned missing = kShards;
  for (unsigned i = 0; i < kShards; ++i) {
    if (!fs::exists(Root() / ".rivu-shards" / ("shard-" + std::to_string(i) + ".record"))) {
      EXPECT_EQ(missing, kShards) << "more than one shard failed";
      missing = i;
    }
  }
  ASSERT_LT(missing, kShards) << "no shard failed";
  EXPECT_NE(MergeLog(failing).find("shard " + std::to_string(missing) + "/4 did not finish"),
            std::string::npos)
      << MergeLog(failing);
  EXPECT_TRUE(served.Unchanged());
}

}  // namespace
}  // namespace rivu
