// rivu-patch build --shard I/N and merge, run as real processes against real folders: the
// shards together with the merge publish exactly what one build on one machine publishes, and a
// merge whose shards are missing, foreign, damaged or out of date refuses, naming the shard,
// with the server tree left byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "delta/delta_apply.h"
#include "delta/delta_index.h"
#include "support/archive_like.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::SameTree;
using test::TempDir;
using test::ToolResult;
using test::TreesAsTheyWere;
using test::TreeSnapshot;

// A small game: files of several sizes, some in folders, some compressible.
std::map<std::string, std::string> GameFiles(int version) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 9; ++i) {
    std::string content;
    for (int line = 0; line < 400 * (i + 1); ++line) {
      content += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
    }
    // Version 2 changes every other file a little: deltas pay for those.
    if (version > 1 && i % 2 == 0) content.insert(content.size() / 2, "changed in 2\n");
    files[(i < 4 ? "data/" : "") + std::string("f") + std::to_string(i) + ".bin"] = content;
  }
  files["readme.txt"] = "Tessary, version " + std::to_string(version) + "\n";
  return files;
}

// Public: the cases of a table spoil the shards' work through it.
class RivuPatchShardTest : public ::testing::Test {
 public:
  fs::path Game() const { return dir_.path() / "game"; }
  fs::path Root() const { return dir_.path() / "srv"; }
  fs::path OneMachineRoot() const { return dir_.path() / "one"; }
  fs::path Live() const { return Root() / "zv" / "live"; }
  fs::path Staging() const { return Root() / ".rivu-shards"; }
  fs::path Record(unsigned i) const {
    return Staging() / ("shard-" + std::to_string(i) + ".record");
  }

  void WriteGame(const std::map<std::string, std::string>& files) {
    fs::remove_all(Game());
    for (const auto& [path, content] : files) dir_.Write("game/" + path, content);
  }
  ToolResult Run(const std::string& command, uint32_t version, const fs::path& root,
                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {RIVU_PATCH_EXE, command, "--version", std::to_string(version)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(Game().string());
    argv.push_back(root.string());
    return test::RunTool(argv);
  }
  ToolResult Shard(unsigned i, unsigned n, uint32_t version) {
    return Run("build", version, Root(), {"--shard", std::to_string(i) + "/" + std::to_string(n)});
  }
  // The N shards one after the other, or all at once as on a farm (sharing the history).
  void AllShards(unsigned n, uint32_t version, bool atOnce = false) {
    if (atOnce) {
      std::string script;
      for (unsigned i = 0; i < n; ++i) {
        const std::string log = (dir_.path() / ("shard-" + std::to_string(i))).string();
        script += "('" RIVU_PATCH_EXE "' build --shard " + std::to_string(i) + "/" +
                  std::to_string(n) + " --version " + std::to_string(version) + " '" +
                  Game().string() + "' '" + Root().string() + "' >'" + log +
                  ".log' 2>&1; echo $? >'" + log + ".status') & ";
      }
      ASSERT_EQ(test::RunShellCommand(script + "wait").exitCode, 0);
    }
    for (unsigned i = 0; i < n; ++i) {
      const std::string log = (dir_.path() / ("shard-" + std::to_string(i))).string();
      const ToolResult r = atOnce ? ToolResult{std::stoi(ReadFileBytes(log + ".status")),
                                               ReadFileBytes(log + ".log")}
                                  : Shard(i, n, version);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(r.output.find("shard " + std::to_string(i) + "/" + std::to_string(n)),
                std::string::npos)
          << r.output;
    }
  }
  ToolResult Merge(uint32_t version) { return Run("merge", version, Root()); }
  // The shard whose record lists a made file or delta of `name` (its path in the manifest).
  int ShardThatMade(unsigned n, const std::string& name) {
    for (unsigned i = 0; i < n; ++i) {
      const std::string record = ReadFileBytes(Record(i));
      if (record.find(" " + name + "|") != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  TempDir dir_;
};

// 2 shards one after the other, 4 at once, and 16, more than the game has files (some shards
// have nothing to make).
TEST_F(RivuPatchShardTest, ShardsAndTheMergePublishWhatOneMachinePublishes) {
  for (const unsigned n : {2u, 4u, 16u}) {
    SCOPED_TRACE(n);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    for (const uint32_t version : {1u, 2u}) {
      SCOPED_TRACE(version);
      WriteGame(GameFiles(version));
      ToolResult r = Run("build", version, OneMachineRoot());
      ASSERT_EQ(r.exitCode, 0) << r.output;

      const TreesAsTheyWere published({Live()});
      const auto history = TreeSnapshot(dir_.path() / "srv.rivu-history");
      AllShards(n, version, /*atOnce=*/n == 4);
      // The shards leave the published tree alone.
      EXPECT_TRUE(published.Unchanged());
      EXPECT_EQ(TreeSnapshot(dir_.path() / "srv.rivu-history").size() >= history.size(), true);

      r = Merge(version);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(r.output.find("version " + std::to_string(version) + " published"),
                std::string::npos)
          << r.output;
      EXPECT_TRUE(SameTree(OneMachineRoot(), Root()));
      EXPECT_TRUE(SameTree(dir_.path() / "one.rivu-history", dir_.path() / "srv.rivu-history"));
      EXPECT_FALSE(fs::exists(Staging()));
    }
    // Version 2 made deltas, and they came from the shards.
    EXPECT_TRUE(fs::is_regular_file(Live() / "update.delta"));
    EXPECT_TRUE(fs::is_directory(Live() / ".rivu-delta" / "data" / "f0.bin"));
  }
}

// The signed metadata without the lines that depend on the hour of signing.
std::string SignedLines(const fs::path& file) {
  std::string kept;
  const std::string text = ReadFileBytes(file);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.rfind("expires ", 0) != 0 && line.rfind("signature ", 0) != 0) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

TEST_F(RivuPatchShardTest, SignedShardsAndMergeSignWhatOneSignedBuildSigns) {
  const std::string key = (dir_.path() / "secret.pem").string();
  ASSERT_EQ(test::RunTool({RIVU_PATCH_EXE, "keygen", key, (dir_.path() / "public.pem").string()})
                .exitCode,
            0);
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    WriteGame(GameFiles(version));
    ToolResult r = Run("build", version, OneMachineRoot(), {"--sign", key});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (unsigned i = 0; i < 3; ++i) {
      r = Run("build", version, Root(), {"--sign", key, "--shard", std::to_string(i) + "/3"});
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    r = Run("merge", version, Root(), {"--sign", key});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string signedLines = SignedLines(Live() / "update.sig");
    EXPECT_NE(signedLines.find("\nfile "), std::string::npos) << signedLines;
    EXPECT_EQ(signedLines, SignedLines(OneMachineRoot() / "zv" / "live" / "update.sig"));
    auto sharded = TreeSnapshot(Root()), oneMachine = TreeSnapshot(OneMachineRoot());
    sharded.erase("zv/live/update.sig");
    oneMachine.erase("zv/live/update.sig");
    EXPECT_EQ(sharded, oneMachine);
  }
}

// Files above 1 GiB get their deltas in the copy form (OLDFP.rdc): the shards stage them and
// the merge takes them like the others, signed or not. A 1 GiB file costs about 20 s of
// compression per version, so the copy form is asked for on a small archive instead
// (RIVU_PATCH_DELTA_FORM=copies); the size rule that chooses it is the delta library's.
TEST_F(RivuPatchShardTest, ShardsAndTheMergePublishDeltasInTheCopyForm) {
  const test::ScopedEnv form("RIVU_PATCH_DELTA_FORM", "copies");
  const std::string key = (dir_.path() / "secret.pem").string();
  const std::string v1 = test::MakeArchiveLike(1 << 20, 31).bytes;
  std::string v2 = v1;
  v2.replace(400000, 8192, test::MakeFreshBytes(8192, 32));
  for (const bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed" : "unsigned");
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    if (sign) {
      ASSERT_EQ(
          test::RunTool({RIVU_PATCH_EXE, "keygen", key, (dir_.path() / "public.pem").string()})
              .exitCode,
          0);
    }
    const std::vector<std::string> extra =
        sign ? std::vector<std::string>{"--sign", key} : std::vector<std::string>{};
    for (const uint32_t version : {1u, 2u}) {
      SCOPED_TRACE(version);
      std::map<std::string, std::string> files = GameFiles(1);
      files["data/big.pak"] = version == 1 ? v1 : v2;
      WriteGame(files);
      ToolResult r = Run("build", version, OneMachineRoot(), extra);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      for (unsigned i = 0; i < 2; ++i) {
        std::vector<std::string> shard = extra;
        shard.insert(shard.end(), {"--shard", std::to_string(i) + "/2"});
        r = Run("build", version, Root(), shard);
        ASSERT_EQ(r.exitCode, 0) << r.output;
      }
      r = Run("merge", version, Root(), extra);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_FALSE(fs::exists(Staging()));
      auto sharded = TreeSnapshot(Root()), oneMachine = TreeSnapshot(OneMachineRoot());
      sharded.erase("zv/live/update.sig");
      oneMachine.erase("zv/live/update.sig");
      EXPECT_EQ(sharded, oneMachine);
    }
    // The delta is in the copy form and makes version 2 from version 1.
    const std::optional<delta::DeltaIndex> index =
        delta::LoadDeltaIndex((Live() / "update.delta").string());
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries().size(), 1u);
    const std::string name = index->entries().begin()->second.name;
    EXPECT_TRUE(name.ends_with(".rdc")) << name;
    const fs::path old = dir_.Write("v1.pak", v1), made = dir_.path() / "v2.pak";
    const delta::DeltaApplyResult applied =
        delta::ApplyDelta(old.string(), (Live() / ".rivu-delta/data/big.pak" / name).string(),
                          made.string(), delta::DeltaApplyOptions{v2.size(), {}});
    ASSERT_EQ(applied.status, delta::DeltaApplyStatus::Applied) << applied.message;
    EXPECT_EQ(ReadFileBytes(made), v2);
    if (sign) {
      EXPECT_NE(ReadFileBytes(Live() / "update.sig").find(name), std::string::npos);
    }
  }
}

// The fingerprint folds 32-byte rows together: a game file whose rows are swapped after its
// shard made its copy keeps its fingerprint and size, but the copy no longer holds it. The merge
// refuses such a copy, signed or not, whether the rows move before the merge or while it runs
// (then just as it takes the copy, through a hook on that step).
TEST_F(RivuPatchShardTest, TheMergeTakesACopyOnlyForTheBytesItWasMadeFrom) {
  const std::string key = (dir_.path() / "secret.pem").string();
  ASSERT_EQ(test::RunTool({RIVU_PATCH_EXE, "keygen", key, (dir_.path() / "public.pem").string()})
                .exitCode,
            0);
  std::string rows = test::MakeArchiveLike(64 << 10, 41).bytes;
  std::string swapped = rows;
  std::swap_ranges(swapped.begin() + 4096, swapped.begin() + 4096 + 32, swapped.begin() + 8192);
  ASSERT_NE(rows, swapped);
  const fs::path swappedFile = dir_.Write("swapped.bin", swapped);
  struct Case {
    const char* name;
    bool sign;
    bool duringTheMerge;  // else before it
    int exitCode;
    std::string said;
  } cases[] = {
      {"nothing swapped (control)", false, false, 0, "version 2 published"},
      {"swapped before the merge", false, false, 1, "\"data\\rows.bin\" changed after shard"},
      {"swapped before the signed merge", true, false, 1, "\"data\\rows.bin\" changed after shard"},
      {"swapped during the merge", false, true, 1, "changed while it was being published"},
      {"swapped during the signed merge", true, true, 1, "changed while it was being published"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Root());
    fs::remove_all(dir_.path() / "srv.rivu-history");
    const std::vector<std::string> sign =
        c.sign ? std::vector<std::string>{"--sign", key} : std::vector<std::string>{};
    std::map<std::string, std::string> files = GameFiles(1);
    files["data/rows.bin"] = test::MakeArchiveLike(64 << 10, 40).bytes;
    WriteGame(files);
    ASSERT_EQ(Run("build", 1, Root(), sign).exitCode, 0);
    files = GameFiles(2);
    files["data/rows.bin"] = rows;
    WriteGame(files);
    // Settled, so that the shards record the files they read and the merge does not read them
    // again (file_stamp.h): only the change of their stamps tells the merge of a swap.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (unsigned i = 0; i < 2; ++i) {
      std::vector<std::string> shard = sign;
      shard.insert(shard.end(), {"--shard", std::to_string(i) + "/2"});
      const ToolResult r = Run("build", 2, Root(), shard);
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    const std::string swap =
        "cp '" + swappedFile.string() + "' '" + (Game() / "data" / "rows.bin").string() + "'";
    std::string hook;
    if (c.exitCode != 0 && !c.duringTheMerge) {
      ASSERT_EQ(test::RunShellCommand(swap).exitCode, 0);
    } else if (c.exitCode != 0) {
      hook = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" RIVU_CALL_HOOK_LIB
             "' RIVU_HOOK_CALL=link RIVU_HOOK_NAME=.rows.bin.zip.rivu-tmp- RIVU_HOOK_RUN=\"" +
             swap + "\" ";
    }
    const TreesAsTheyWere served({Live(), dir_.path() / "srv.rivu-history"});
    std::string command = hook + "'" RIVU_PATCH_EXE "' merge --version 2 --threads 1";
    for (const std::string& arg : sign) command += " '" + arg + "'";
    const ToolResult r = test::RunShellCommand(command + " '" + Game().string() + "' '" +
                                               Root().string() + "' 2>&1");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    if (c.exitCode != 0) {
      EXPECT_TRUE(served.Unchanged());
      EXPECT_EQ(ReadFileBytes(Game() / "data" / "rows.bin"), swapped);
    }
  }
}

// A game file whose size changed after the shards were made: the merge names it, with its
// sizes then and now, and asks for every shard again (each carries the listing of the whole
// tree, and the split by bytes follows the sizes).
TEST_F(RivuPatchShardTest, MergeNamesTheGameFilesThatChangedAfterTheShards) {
  WriteGame(GameFiles(1));
  AllShards(2, 1);
  const std::string before = ReadFileBytes(Game() / "data" / "f2.bin");
  test::WriteFileBytes(Game() / "data" / "f2.bin", before + "one more line\n");
  fs::remove(Game() / "readme.txt");
  const TreesAsTheyWere served({Root()});
  const ToolResult r = Merge(1);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("shard 0/2 was made from another game tree (files that differ: "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\"data\\f2.bin\" (" + std::to_string(before.size()) + " bytes then, " +
                          std::to_string(before.size() + 14) + " now)"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\"readme.txt\" (gone)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("make every shard (all 2) again from this tree"), std::string::npos)
      << r.output;
}

TEST_F(RivuPatchShardTest, MergeRefusesAShardThatIsMissingForeignDamagedOrOutOfDate) {
  constexpr unsigned n = 3;
  WriteGame(GameFiles(1));
  ASSERT_EQ(Run("build", 1, Root()).exitCode, 0);
  WriteGame(GameFiles(2));
  const std::string changedFile = "data/f2.bin";  // changed in version 2: a copy and deltas
  const std::string changedName = "data\\f2.bin";
  struct Case {
    const char* name;
    // Spoils the shards' work; gets the shard that made `changedFile`. False: not applicable.
    std::function<void(RivuPatchShardTest&, unsigned owner)> spoil;
    std::string said;  // what the refusal says besides the shard's number
    bool owner;        // the refusal names the owner of `changedFile`, else shard 1
  } cases[] = {
      {"a missing shard", [](RivuPatchShardTest& t, unsigned) { fs::remove(t.Record(1)); },
       "did not finish", false},
      {"a shard that failed mid-way",
       [](RivuPatchShardTest& t, unsigned owner) {
         // The place of its staged copy is taken by a folder: the shard stops with an error.
         const fs::path blocker = t.Staging() / "copies" / "data" / "f2.bin.zip";
         fs::remove(blocker);
         fs::create_directories(blocker);
         const ToolResult r = t.Shard(owner, n, 2);
         EXPECT_EQ(r.exitCode, 1) << r.output;
         fs::remove_all(blocker);
       },
       "did not finish", true},
      {"a shard of another version",
       [](RivuPatchShardTest& t, unsigned) { ASSERT_EQ(t.Shard(1, n, 3).exitCode, 0); },
       "made for version 3, not 2", false},
      {"a shard of another game tree",
       [](RivuPatchShardTest& t, unsigned) {
         t.dir_.Write("game/extra.txt", "not in the tree the others made");
         ASSERT_EQ(t.Shard(1, n, 2).exitCode, 0);
         fs::remove(t.Game() / "extra.txt");
       },
       "another game tree", false},
      {"a shard of a build of other N",
       [](RivuPatchShardTest& t, unsigned) {
         fs::remove(t.Record(1));
         ASSERT_EQ(t.Shard(1, 2, 2).exitCode, 0);
       },
       "belongs to a build of 2 shards", false},
      {"a damaged staged copy",
       [](RivuPatchShardTest& t, unsigned) {
         const fs::path copy = t.Staging() / "copies" / "data" / "f2.bin.zip";
         std::string bytes = ReadFileBytes(copy);
         bytes[bytes.size() / 2] ^= 0x20;
         test::WriteFileBytes(copy, bytes);
       },
       "not what its record says", true},
      {"a damaged staged delta",
       [](RivuPatchShardTest& t, unsigned) {
         for (const auto& e : fs::directory_iterator(t.Staging() / "deltas" / "data" / "f2.bin")) {
           test::WriteFileBytes(e.path(), ReadFileBytes(e.path()) + "x");
         }
       },
       "not what its record says", true},
      {"a game file changed after its shard",
       [](RivuPatchShardTest& t, unsigned) {
         std::string bytes = ReadFileBytes(t.Game() / "data" / "f2.bin");
         bytes[10] = bytes[10] == 'x' ? 'y' : 'x';  // the same size, another content
         test::WriteFileBytes(t.Game() / "data" / "f2.bin", bytes);
       },
       "changed after shard", true},
      {"a record cut short",
       [](RivuPatchShardTest& t, unsigned) {
         const std::string record = ReadFileBytes(t.Record(1));
         test::WriteFileBytes(t.Record(1), record.substr(0, record.size() - 4));
       },
       "incomplete", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGame(GameFiles(2));
    fs::remove_all(Staging());
    AllShards(n, 2);
    const int owner = ShardThatMade(n, changedName);
    ASSERT_GE(owner, 0);
    ASSERT_NE(owner, 1) << "the cases want the changed file outside shard 1";
    c.spoil(*this, static_cast<unsigned>(owner));
    const TreesAsTheyWere served({Root(), dir_.path() / "srv.rivu-history"});
    const ToolResult r = Merge(2);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const unsigned named = c.owner ? static_cast<unsigned>(owner) : 1;
    // "shard I/N", or "shard I:" where the record is too broken to tell N.
    const std::string shard = "shard " + std::to_string(named);
    EXPECT_TRUE(r.output.find(shard + "/") != std::string::npos ||
                r.output.find(shard + ":") != std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_TRUE(served.Unchanged());
  }
  // With the shards made again from the game as it is, the merge publishes.
  WriteGame(GameFiles(2));
  fs::remove_all(Staging());
  AllShards(n, 2);
  const ToolResult r = Merge(2);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::is_regular_file(Live() / (changedFile + ".zip")));
}

// A shard records the game files of its share as it read them; the merge reads again only those
// that changed since (by their size, inode and times), so a game file that a shard read and
// nobody touched since costs the merge no read. The game here has a large file that packs into
// a small copy: the merge that read the game again would read its 8 MiB, and so would a shard
// that read beyond its share. Signed, so that the SHA-256 a shard recorded stands in for the
// one the merge no longer computes.
TEST_F(RivuPatchShardTest, TheMergeReadsAgainOnlyTheGameFilesThatChangedSinceTheirShard) {
  const std::string key = (dir_.path() / "secret.pem").string();
  ASSERT_EQ(test::RunTool({RIVU_PATCH_EXE, "keygen", key, (dir_.path() / "public.pem").string()})
                .exitCode,
            0);
  const std::vector<std::string> sign = {"--sign", key};
  constexpr size_t kBig = 8u << 20;
  std::map<std::string, std::string> files = GameFiles(1);
  files["big.bin"] = std::string(kBig, 'r');
  WriteGame(files);
  // A stamp speaks for the content only once the file's last change is a few seconds back (a
  // write in the same step of the file system's clock would not move it).
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(Run("build", 1, OneMachineRoot(), sign).exitCode, 0);
  // A command run by a shell that then shows what its children read (rchar counts every byte
  // read, from the disk or the page cache): its result and that count.
  struct Counted {
    ToolResult result;
    uint64_t read = UINT64_MAX;
  };
  const auto counted = [&](const std::string& command) {
    Counted c;
    c.result = test::RunShellCommand("'" RIVU_PATCH_EXE "' " + command + " --version 1 --sign '" +
                                     key + "' '" + Game().string() + "' '" + Root().string() +
                                     "' 2>&1; status=$?; grep '^rchar:' /proc/$$/io; exit $status");
    const size_t at = c.result.output.find("rchar: ");
    if (at != std::string::npos) c.read = std::stoull(c.result.output.substr(at + 7));
    return c;
  };
  std::vector<uint64_t> shardRead(2);
  const auto shards = [&] {
    fs::remove_all(Staging());
    for (unsigned i = 0; i < 2; ++i) {
      const Counted c = counted("build --shard " + std::to_string(i) + "/2");
      ASSERT_EQ(c.result.exitCode, 0) << c.result.output;
      shardRead[i] = c.read;
    }
  };

  shards();
  // The shard without the large file never read it.
  const int owner = ShardThatMade(2, "big.bin");
  ASSERT_GE(owner, 0);
  EXPECT_LT(shardRead[1 - owner], kBig);
  Counted merged = counted("merge");
  ASSERT_EQ(merged.result.exitCode, 0) << merged.result.output;
  EXPECT_LT(merged.read, kBig) << merged.result.output;
  EXPECT_EQ(SignedLines(Live() / "update.sig"),
            SignedLines(OneMachineRoot() / "zv" / "live" / "update.sig"));
  auto sharded = TreeSnapshot(Root()), oneMachine = TreeSnapshot(OneMachineRoot());
  sharded.erase("zv/live/update.sig");
  oneMachine.erase("zv/live/update.sig");
  EXPECT_EQ(sharded, oneMachine);

  // A file changed after its shard read it (the same size, other bytes) is read again, and
  // refused.
  fs::remove_all(Root());
  shards();
  files["big.bin"][kBig / 2] = 's';
  test::WriteFileBytes(Game() / "big.bin", files["big.bin"]);
  const TreesAsTheyWere served({Root()});
  merged = counted("merge");
  EXPECT_EQ(merged.result.exitCode, 1) << merged.result.output;
  EXPECT_NE(merged.result.output.find("\"big.bin\" changed after shard"), std::string::npos)
      << merged.result.output;
  EXPECT_TRUE(served.Unchanged());
}

TEST_F(RivuPatchShardTest, ShardIndexFromTheBatchSystem) {
  WriteGame(GameFiles(1));
  struct Case {
    std::string env;    // assignments before the command
    std::string shard;  // --shard's value
    int record;         // the record written, or -1 for a refusal
  } cases[] = {
      {"SLURM_ARRAY_TASK_ID=2", "auto/3", 2},
      {"SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=1", "auto/3", 2},
      {"JOB_COMPLETION_INDEX=1", "auto/3", 1},
      {"SLURM_ARRAY_TASK_ID=3", "auto/3", -1},
      {"", "auto/3", -1},
      {"", "3/3", -1},
      {"", "0/0", -1},
      {"", "1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " " + c.shard);
    fs::remove_all(Staging());
    const ToolResult r = test::RunShellCommand(
        "env -u SLURM_ARRAY_TASK_ID -u SLURM_ARRAY_TASK_MIN -u JOB_COMPLETION_INDEX " + c.env +
        " '" RIVU_PATCH_EXE "' build --version 1 --shard " + c.shard + " '" + Game().string() +
        "' '" + Root().string() + "' 2>&1");
    if (c.record < 0) {
      EXPECT_EQ(r.exitCode, 2) << r.output;
      EXPECT_NE(r.output.find("--shard"), std::string::npos) << r.output;
      EXPECT_FALSE(fs::exists(Staging()));
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(fs::is_regular_file(Record(static_cast<unsigned>(c.record)))) << r.output;
    }
  }
}

}  // namespace
}  // namespace rivu
