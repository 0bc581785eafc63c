// rivu-patch build, run as a real process against real folders, checks before it writes and
// switches last: game files named like what it publishes, versions not above the published one
// and builds that fail half-way all leave the server tree byte for byte as it was; the delta
// history lives outside the server tree, and one found at its old place inside is moved out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "manifest/fingerprint.h"
#include "platform/unique_fd.h"
#include "support/archive_like.h"
#include "support/fingerprint_of_bytes.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::FingerprintOfBytes;
using test::ReadFileBytes;
using test::TempDir;
using test::ToolResult;
using test::TreesAsTheyWere;
using test::TreeSnapshot;

// The names directly in `folder`.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class RivuPatchPublishTest : public ::testing::Test {
 protected:
  fs::path Game() const { return dir_.path() / "game"; }
  fs::path Root() const { return dir_.path() / "srv"; }
  fs::path Live() const { return Root() / "zv" / "live"; }
  fs::path History() const { return dir_.path() / "srv.rivu-history"; }
  std::string Key() const { return (dir_.path() / "secret.pem").string(); }

  void MakeKey() {
    const ToolResult r =
        test::RunTool({RIVU_PATCH_EXE, "keygen", Key(), (dir_.path() / "public.pem").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // rivu-patch build --version `version` EXTRA... GAME SERVER_ROOT.
  ToolResult Build(uint32_t version, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {RIVU_PATCH_EXE, "build", "--version", std::to_string(version)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(Game().string());
    argv.push_back(Root().string());
    return test::RunTool(Unprivileged(argv));
  }
  // Permissions only hold the build back when it does not run as root: as root, the build
  // runs as "nobody" on a scratch folder that "nobody" owns.
  std::vector<std::string> Unprivileged(std::vector<std::string> argv) const {
    if (::geteuid() != 0) return argv;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      EXPECT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
    EXPECT_EQ(::lchown(dir_.path().c_str(), 65534, 65534), 0);
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
  }
  // The game with `files` (path -> content) and nothing else.
  void WriteGame(const std::map<std::string, std::string>& files) {
    fs::remove_all(Game());
    fs::create_directories(Game());
    for (const auto& [path, content] : files) dir_.Write("game/" + path, content);
  }

  TempDir dir_;
};

TEST_F(RivuPatchPublishTest, GameFilesNamedLikeWhatTheBuildWritesAreRefusedFirst) {
  MakeKey();
  const std::map<std::string, std::string> base = {{"readme.txt", "version 1"},
                                                   {"data/a.bin", "archive"}};
  WriteGame(base);
  ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
  const TreesAsTheyWere served({Root(), History()});
  struct Case {
    std::vector<std::string> added;  // game files beside the base ones
    std::vector<std::string> named;  // what the refusal must name
  } cases[] = {
      {{"update.crc"}, {"update.crc"}},
      {{"update.crc.zip"}, {"update.crc.zip"}},
      {{"update.sig"}, {"update.sig"}},
      {{"update.delta"}, {"update.delta"}},
      {{".rivu-delta/data/a.bin/x.zst"}, {".rivu-delta/data/a.bin/x.zst"}},
      {{".rivu-history/recent"}, {".rivu-history/recent"}},
      {{".rivu-patch.lock"}, {".rivu-patch.lock"}},
      {{"recent"}, {"recent"}},
      {{"Recent/map.bin"}, {"Recent/map.bin"}},
      {{"UPDATE.CRC"}, {"UPDATE.CRC"}},
      {{"Update.Delta"}, {"Update.Delta"}},
      {{".Rivu-Delta/x"}, {".Rivu-Delta/x"}},
      {{"update.sig/inside.txt"}, {"update.sig/inside.txt"}},
      {{"data/.b.bin.rivu-tmp-1-new"}, {".b.bin.rivu-tmp-1-new"}},
      {{"x", "x.zip/y"}, {"game/x\""}},
      {{"README.TXT"}, {"README.TXT", "readme.txt"}},
      {{"update.crc", "system/ok.bin", "update.delta"}, {"update.crc", "update.delta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added.front());
    std::map<std::string, std::string> files = base;
    for (const std::string& path : c.added) files[path] = "game file " + path;
    WriteGame(files);
    const ToolResult r = Build(2, {"--sign", Key()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("collide"), std::string::npos) << r.output;
    for (const std::string& name : c.named) {
      EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
    }
    EXPECT_EQ(r.output.find("ok.bin"), std::string::npos) << r.output;
    EXPECT_TRUE(served.Unchanged());
  }
  // Names that only resemble them are published.
  WriteGame({{"update.crc/inner.txt", "a"}, {"my-update.sig", "b"}, {"update.delta.txt", "c"}});
  const ToolResult r = Build(2, {"--sign", Key()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::is_regular_file(Live() / "update.crc/inner.txt.zip"));
}

TEST_F(RivuPatchPublishTest, VersionsNotAboveThePublishedOneAreRefused) {
  WriteGame({{"a.bin", "one"}, {"b.bin", "two"}});
  ASSERT_EQ(Build(4).exitCode, 0);
  const TreesAsTheyWere served({Root()});
  struct Case {
    uint32_t version;
    bool changed;
  } cases[] = {{4, false}, {3, false}, {1, false}, {4, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.changed ? " with a change" : " unchanged"));
    WriteGame({{"a.bin", c.changed ? "one, changed" : "one"}, {"b.bin", "two"}});
    const ToolResult r = Build(c.version);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("version " + std::to_string(c.version) +
                            " is not above the published version 4"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(served.Unchanged());
  }
  // A higher version with nothing changed is fine, and keeps every file as it was.
  WriteGame({{"a.bin", "one"}, {"b.bin", "two"}});
  const ToolResult r = Build(5);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("0 compressed, 2 unchanged"), std::string::npos) << r.output;
}

TEST_F(RivuPatchPublishTest, ABuildThatFailsHalfWayLeavesTheTreeAsItWas) {
  MakeKey();
  const std::string archive = test::MakeArchiveLike(1 << 18, 3).bytes;
  std::string changed = archive;
  changed.replace(100000, 4000, test::MakeFreshBytes(4000, 4));
  const std::map<std::string, std::string> v1 = {
      {"readme.txt", "version 1"}, {"data/a.pak", archive}, {"zz.bin", "last"}};
  WriteGame(v1);
  ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
  const fs::path badKey = dir_.Write("bad.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n");
  // Version 2: the archive changed (a copy and a delta to make); with more, also a file in a
  // new folder and a new file.
  const std::map<std::string, std::string> changes = {
      {"readme.txt", "version 1"}, {"data/a.pak", changed}, {"zz.bin", "last"}};
  std::map<std::string, std::string> more = changes;
  more.insert({{"a/new.bin", "in a new folder"}, {"new.txt", "new"}});
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
  struct Case {
    const char* name;
    const std::map<std::string, std::string>& game;
    std::function<void()> prepare;  // changes the game or the folders around the tree
    std::vector<std::string> options;
    const char* said;            // in the build's message
    std::function<void()> undo;  // gives the permissions back
  } cases[] = {
      {"an unreadable game file found after others were compressed",
       more,
       [&] { fs::permissions(Game() / "zz.bin", fs::perms::none); },
       {"--threads", "1", "--sign", Key()},
       "zz.bin",
       [&] { fs::permissions(Game() / "zz.bin", fs::perms::owner_read | fs::perms::owner_write); }},
      {"a full disk: zv/live cannot take the manifest after the copies",
       changes,
       [&] { fs::permissions(Live(), readOnly); },
       {"--deltas", "0", "--sign", Key()},
       "update.crc.zip",
       [&] { fs::permissions(Live(), fs::perms::owner_all); }},
      {"a full disk: a changed file's folder cannot take its copy",
       more,
       [&] { fs::permissions(Live() / "data", readOnly); },
       {"--threads", "1", "--sign", Key()},
       "data",
       [&] { fs::permissions(Live() / "data", fs::perms::owner_all); }},
      {"a folder where a compressed copy goes",
       more,
       [&] { test::WriteFileBytes(Live() / "new.txt.zip" / "left.txt", "in the way"); },
       {"--threads", "1", "--sign", Key()},
       "new.txt.zip",
       [&] { fs::remove_all(Live() / "new.txt.zip"); }},
      {"the delta history cannot be written",
       changes,
       [&] { fs::permissions(History(), readOnly); },
       {"--sign", Key()},
       "rivu-history",
       [&] { fs::permissions(History(), fs::perms::owner_all); }},
      {"a bad signing key", more, [] {}, {"--sign", badKey.string()}, "bad.pem", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGame(c.game);
    c.prepare();
    const TreesAsTheyWere served({Root()});
    const ToolResult r = Build(2, c.options);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_TRUE(served.Unchanged());
    c.undo();
  }
  // A first build that fails leaves no tree behind either.
  fs::permissions(Game() / "zz.bin", fs::perms::none);
  const fs::path fresh = dir_.path() / "fresh" / "root";
  const ToolResult first = test::RunTool(
      Unprivileged({RIVU_PATCH_EXE, "build", "--version", "1", Game().string(), fresh.string()}));
  fs::permissions(Game() / "zz.bin", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(first.exitCode, 1) << first.output;
  EXPECT_FALSE(fs::exists(dir_.path() / "fresh")) << first.output;

  // The same build goes through once nothing stands in its way.
  const ToolResult r = Build(2, {"--sign", Key()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("1 delta"), std::string::npos) << r.output;
}

// Version v of a game whose archive gets one more edit per version.
std::string ArchiveVersion(int v) {
  std::string bytes = test::MakeArchiveLike(1 << 18, 7).bytes;
  for (int i = 2; i <= v; ++i) {
    bytes.replace(static_cast<size_t>(i) * 30000, 3000,
                  test::MakeFreshBytes(3000, static_cast<uint64_t>(i)));
  }
  return bytes;
}

TEST_F(RivuPatchPublishTest, TheHistoryLivesOutsideTheServedTree) {
  const fs::path chosen = dir_.path() / "private" / "history";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    fs::path history;
  } cases[] = {
      {"beside the server root", {}, History()},
      {"--history DIR", {"--history", chosen.string()}, chosen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Root());
    for (int v = 1; v <= 3; ++v) {
      WriteGame({{"data/a.pak", ArchiveVersion(v)}});
      const ToolResult r = Build(static_cast<uint32_t>(v), c.options);
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    EXPECT_EQ(NamesIn(Root()), (std::vector<std::string>{".rivu-patch.lock", "zv"}));
    EXPECT_EQ(NamesIn(Live()),
              (std::vector<std::string>{".rivu-delta", "data", "update.crc.zip", "update.delta"}));
    // The delta from version 1 was made from the history: PATH.zip held version 2 by then.
    const std::string v1 = FingerprintOfBytes(ArchiveVersion(1));
    EXPECT_EQ(ReadFileBytes(c.history / "data" / "a.pak" / v1), ArchiveVersion(1));
    const std::optional<delta::DeltaIndex> index =
        delta::LoadDeltaIndex((Live() / "update.delta").string());
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->Lookup(u"data\\a.pak", v1, FingerprintOfBytes(ArchiveVersion(3))));
    fs::remove_all(c.history);
  }
  // A history folder that would be served, or would hold the trees, is refused.
  for (const fs::path& bad : {Root() / "history", Root(), dir_.path(), Game() / "h"}) {
    SCOPED_TRACE(bad);
    const TreesAsTheyWere all({dir_.path()});
    const ToolResult r = Build(4, {"--history", bad.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("must lie outside"), std::string::npos) << r.output;
    EXPECT_TRUE(all.Unchanged());
  }
}

// The lock that keeps two builds (or a build and a signing) of one tree apart lies in
// SERVER_ROOT, beside zv/, which is all the server hands out. One left in zv/live by an older
// build goes, unless a process still holds it.
TEST_F(RivuPatchPublishTest, TheLockLiesOutsideTheServedTree) {
  MakeKey();
  const fs::path old = Live() / ".rivu-patch.lock";
  struct Case {
    const char* name;
    bool oldLock;      // an older build's lock file in zv/live
    bool oldLockHeld;  // and a process holds it
    std::vector<std::string> command;
  } cases[] = {
      {"a build", false, false, {"build", "--version", "2"}},
      {"a build where an older one left its lock", true, false, {"build", "--version", "2"}},
      {"a signing where an older build left its lock", true, false, {"sign", Key()}},
      {"a build while an older one holds its lock", true, true, {"build", "--version", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Root());
    WriteGame({{"readme.txt", "Tessary\n"}});
    ASSERT_EQ(Build(1).exitCode, 0);
    UniqueFd held;
    if (c.oldLock) dir_.Write("srv/zv/live/.rivu-patch.lock", "");
    if (c.oldLockHeld) {
      held = UniqueFd(::open(old.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
    }
    WriteGame({{"readme.txt", "Tessary II\n"}});
    std::vector<std::string> argv = {RIVU_PATCH_EXE};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    if (c.command[0] == "build") argv.push_back(Game().string());
    argv.push_back(Root().string());
    const TreesAsTheyWere served({Live()});
    const ToolResult r = test::RunTool(argv);
    if (c.oldLockHeld) {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_NE(r.output.find("another build"), std::string::npos) << r.output;
      EXPECT_TRUE(served.Unchanged());
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::is_regular_file(Root() / ".rivu-patch.lock"));
  }
}

TEST_F(RivuPatchPublishTest, AHistoryInsideTheServerTreeIsMovedOut) {
  for (int v = 1; v <= 2; ++v) {
    WriteGame({{"data/a.pak", ArchiveVersion(v)}});
    ASSERT_EQ(Build(static_cast<uint32_t>(v)).exitCode, 0);
  }
  // Where earlier builds kept it.
  const fs::path old = Root() / ".rivu-history";
  fs::rename(History(), old);
  const auto history = TreeSnapshot(old);
  ASSERT_TRUE(history.count("recent"));

  WriteGame({{"data/a.pak", ArchiveVersion(3)}});
  const ToolResult r = Build(3);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(NamesIn(Root()), (std::vector<std::string>{".rivu-patch.lock", "zv"}));
  const std::string v1 = FingerprintOfBytes(ArchiveVersion(1));
  const std::optional<delta::DeltaIndex> index =
      delta::LoadDeltaIndex((Live() / "update.delta").string());
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->Lookup(u"data\\a.pak", v1, FingerprintOfBytes(ArchiveVersion(3))));
  EXPECT_TRUE(fs::exists(History() / "recent"));

  // A history at both places: which one is current cannot be told.
  fs::copy(History(), old, fs::copy_options::recursive);
  WriteGame({{"data/a.pak", ArchiveVersion(4)}});
  const TreesAsTheyWere all({dir_.path()});
  const ToolResult both = Build(4);
  EXPECT_EQ(both.exitCode, 1) << both.output;
  EXPECT_NE(both.output.find("both"), std::string::npos) << both.output;
  EXPECT_TRUE(all.Unchanged());
}

}  // namespace
}  // namespace rivu
