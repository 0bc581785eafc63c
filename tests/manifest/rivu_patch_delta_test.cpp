// rivu-patch build with deltas, run as a real process against real folders: which deltas are
// kept for K = 3, 1 and 0, the history pruned to what they need, deltas that do not pay left
// out, and the manifest tree the same byte for byte as without deltas.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "delta/delta_apply.h"
#include "delta/delta_index.h"
#include "manifest/fingerprint.h"
#include "support/archive_like.h"
#include "support/fingerprint_of_bytes.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::FileContents;
using test::FingerprintOfBytes;
using test::ReadFileBytes;
using test::TempDir;

// Runs rivu-patch with `args`; its exit code, and its output in `output` when given.
int RunPatch(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> argv = {RIVU_PATCH_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  const test::ToolResult r = test::RunTool(argv);
  if (output) *output = r.output;
  return r.exitCode;
}

// Where a build keeps the history of a server root: beside it, named after it.
fs::path HistoryOf(const fs::path& root) {
  return root.parent_path() / (root.filename().string() + ".rivu-history");
}

// big.pak's first content: large enough that a delta of a few edits is far smaller than its
// .zip, small enough that the dozen builds of a table stay quick.
std::string FirstBig() {
  return test::MakeArchiveLike(512 << 10, 11).bytes;
}

class RivuPatchDeltaTest : public ::testing::Test {
 protected:
  void SetUp() override { big_ = FirstBig(); }

  // Version v of the game: big.pak edited in one more place per version, noise.bin new random
  // bytes every time (no delta pays for it), same.txt never changed.
  void WriteVersion(int v) {
    if (v > 1) {
      big_.replace(static_cast<size_t>(v) * 100000, 8000, test::MakeFreshBytes(8000, 50 + v));
    }
    dir_.Write("game/data/big.pak", big_);
    dir_.Write("game/noise.bin", test::RandomBytes(60000, static_cast<uint64_t>(v)));
    dir_.Write("game/same.txt", "unchanged");
    bigFingerprints_.push_back(FingerprintOfBytes(big_));
    bigContents_.push_back(big_);
  }
  void Build(const fs::path& root, int version, unsigned k) {
    std::string err;
    ASSERT_EQ(RunPatch({"build", "--deltas", std::to_string(k), "--version",
                        std::to_string(version), (dir_.path() / "game").string(), root.string()},
                       &err),
              0)
        << err;
  }

  TempDir dir_;
  std::string big_;
  std::vector<std::string> bigFingerprints_, bigContents_;  // per version, from 1
};

TEST_F(RivuPatchDeltaTest, KeepsDeltasFromTheLastKContentsAndPrunesTheHistory) {
  for (unsigned k : {3u, 1u, 0u}) {
    SCOPED_TRACE("K=" + std::to_string(k));
    const fs::path root = dir_.path() / ("srv" + std::to_string(k));
    big_ = FirstBig();
    bigFingerprints_.clear();
    bigContents_.clear();
    for (int v = 1; v <= 4; ++v) {
      WriteVersion(v);
      Build(root, v, k);
    }
    const fs::path live = root / "zv" / "live";
    if (k == 0) {
      EXPECT_FALSE(fs::exists(live / "update.delta"));
      EXPECT_FALSE(fs::exists(live / ".rivu-delta"));
      EXPECT_FALSE(fs::exists(HistoryOf(root)));
      EXPECT_FALSE(fs::exists(root / ".rivu-history"));
      continue;
    }
    std::string error;
    const std::optional<delta::DeltaIndex> index =
        delta::LoadDeltaIndex((live / "update.delta").string(), &error);
    ASSERT_TRUE(index) << error;
    // Deltas from the last K contents of big.pak (versions 3, 2, 1 for K=3), none for the noise.
    std::set<std::string> from, files;
    for (const auto& [key, entry] : index->entries()) {
      EXPECT_EQ(key.first, u"data\\big.pak");
      EXPECT_EQ(entry.newFingerprint, bigFingerprints_[3]);
      EXPECT_EQ(entry.name, key.second + ".zst");
      from.insert(key.second);
    }
    std::set<std::string> expected;
    for (unsigned back = 1; back <= k; ++back) expected.insert(bigFingerprints_[3 - back]);
    EXPECT_EQ(from, expected);

    // Each delta makes version 4 from its base, and is far smaller than big.pak.zip.
    const uint64_t zipSize = fs::file_size(live / "data" / "big.pak.zip");
    for (size_t v = 0; v < 3; ++v) {
      const std::optional<delta::DeltaChoice> choice =
          index->Lookup(u"data\\big.pak", bigFingerprints_[v], bigFingerprints_[3]);
      if (!expected.count(bigFingerprints_[v])) {
        EXPECT_FALSE(choice);
        continue;
      }
      ASSERT_TRUE(choice);
      const fs::path deltaFile = live / ".rivu-delta" / "data" / "big.pak" / choice->name;
      EXPECT_EQ(fs::file_size(deltaFile), choice->size);
      EXPECT_LT(choice->size * 5, zipSize);
      const fs::path base = dir_.Write("base", bigContents_[v]);
      delta::DeltaApplyOptions options;
      options.maxOutputSize = bigContents_[3].size();
      const delta::DeltaApplyResult r = delta::ApplyDelta(base.string(), deltaFile.string(),
                                                          (dir_.path() / "out").string(), options);
      ASSERT_EQ(r.status, delta::DeltaApplyStatus::Applied) << r.message;
      EXPECT_TRUE(ReadFileBytes(dir_.path() / "out") == bigContents_[3]);
      files.insert(fs::relative(deltaFile, live).string());
    }
    // Nothing else below .rivu-delta; the history holds the K-1 older contents of each changed
    // file (the newest is PATH.zip itself) and its list.
    std::set<std::string> deltaFiles;
    for (const auto& [path, content] : FileContents(live / ".rivu-delta")) {
      deltaFiles.insert(".rivu-delta/" + path);
    }
    EXPECT_EQ(deltaFiles, files);
    std::set<std::string> history, expectedHistory = {"recent"};
    for (const auto& [path, content] : FileContents(HistoryOf(root))) history.insert(path);
    for (unsigned back = 1; back < k; ++back) {
      expectedHistory.insert("data/big.pak/" + bigFingerprints_[3 - back]);
    }
    for (const std::string& name : history) {
      if (name.rfind("noise.bin/", 0) == 0) expectedHistory.insert(name);
    }
    EXPECT_EQ(history, expectedHistory);
    size_t noise = 0;
    for (const std::string& name : history) noise += name.rfind("noise.bin/", 0) == 0;
    EXPECT_EQ(noise, k - 1);
  }
}

TEST_F(RivuPatchDeltaTest, TheManifestTreeIsTheSameWithAndWithoutDeltas) {
  const fs::path with = dir_.path() / "with", without = dir_.path() / "without";
  for (int v = 1; v <= 2; ++v) {
    WriteVersion(v);
    Build(with, v, 3);
    Build(without, v, 0);
  }
  std::map<std::string, std::string> a = FileContents(with / "zv" / "live");
  const std::map<std::string, std::string> b = FileContents(without / "zv" / "live");
  ASSERT_EQ(a.count("update.delta"), 1u);
  for (auto it = a.begin(); it != a.end();) {
    const bool extra = it->first == "update.delta" || it->first.rfind(".rivu-delta/", 0) == 0 ||
                       it->first == ".rivu-patch.lock";
    it = extra ? a.erase(it) : std::next(it);
  }
  std::map<std::string, std::string> plain = b;
  plain.erase(".rivu-patch.lock");
  EXPECT_TRUE(a == plain);
  EXPECT_EQ(a.size(), 4u);  // update.crc.zip and three PATH.zip

  // Deltas switched on for a tree published without them start from what is online.
  WriteVersion(3);
  Build(without, 3, 2);
  const std::optional<delta::DeltaIndex> index =
      delta::LoadDeltaIndex((without / "zv" / "live" / "update.delta").string());
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->Lookup(u"data\\big.pak", bigFingerprints_[1], bigFingerprints_[2]));
  EXPECT_EQ(index->entries().size(), 1u);

  std::string err;
  EXPECT_EQ(RunPatch({"build", "--deltas", "x", "--version", "4", "g", "s"}, &err), 2);
  EXPECT_NE(err.find("--deltas"), std::string::npos) << err;
}

}  // namespace
}  // namespace rivu
