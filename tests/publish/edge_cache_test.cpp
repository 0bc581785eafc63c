// Publishing through a CDN: a real nginx edge cache (answers kept 10 minutes, keyed on the path
// alone, whatever the origin or the player says of caching) in front of a real nginx origin
// that rivu-patch publishes into, and players updating through the edge while it still holds
// what earlier publishes put there. After a publish the publisher invalidates what rivu-patch
// names (the entry points), or less; every row ends in a success, on the new version or, when
// the edge still holds older entry points, on the consistent older one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_like.h"
#include "support/edge_cache.h"
#include "support/nginx_server.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/trusted_publisher.h"
#include "trust/key_files.h"
#include "update/job/server_list.h"
#include "update/update_pass.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::ToolResult;

// The game of each version: an archive edited a little in every version (a delta pays for
// it), a text that changes wholly every time, a file changed only in version 2 and one that
// never changes.
std::map<std::string, std::string> GameOf(int version) {
  std::string archive = test::MakeArchiveLike(256 << 10, 3).bytes;
  for (int v = 2; v <= version; ++v) {
    const std::string edit = "changed in " + std::to_string(v) + "\n";
    archive.replace(archive.size() * static_cast<size_t>(v) / 5, edit.size(), edit);
  }
  return {
      {"data/archive.bin", archive},
      {"readme.txt", "Tessary II, version " + std::to_string(version) + "\n"},
      {"data/two.bin", test::NumberedLines(version >= 2 ? "second" : "first", 3000)},
      {"data/same.bin", test::NumberedLines("same", 2000)},
  };
}

// One installation and what it recorded.
struct Player {
  TempDir dir;
  uint32_t version = 0;
  uint32_t accepted = 0;  // the highest signed version it accepted
};

class EdgeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.emplace("XDG_CONFIG_HOME", (home_.path() / "config").string());
    state_.emplace("XDG_STATE_HOME", (home_.path() / "state").string());
  }

  // The origin (with `originConfig` in its server block) and the edge in front of it.
  void Start(const std::string& originConfig = "") {
    origin_ = std::make_unique<test::NginxServer>(originConfig);
    edge_ = std::make_unique<test::EdgeCache>(*origin_);
  }

  fs::path Root() const { return origin_->root(); }
  fs::path Live() const { return Root() / "zv/live"; }

  ToolResult Patch(std::vector<std::string> args) const {
    args.insert(args.begin(), RIVU_PATCH_EXE);
    return test::RunTool(args);
  }

  void Sign() {
    secret_ = (work_.path() / "secret.pem").string();
    const trust::SecretKey key = trust::SecretKey::Generate();
    trust::WriteKeyPairFiles(key, secret_, (work_.path() / "public.pem").string());
    keys_ = {key.Public()};
  }

  void Publish(int version, std::vector<std::string> extra = {}) {
    const fs::path game = work_.path() / "game";
    fs::remove_all(game);
    for (const auto& [path, content] : GameOf(version)) work_.Write("game/" + path, content);
    for (int i = 0; i < extraFiles_; ++i) {
      work_.Write("game/extra/f" + std::to_string(i) + ".txt",
                  "extra file " + std::to_string(i) + " of version " + std::to_string(version));
    }
    std::vector<std::string> args = {"build", "--quiet", "--version", std::to_string(version)};
    if (!secret_.empty()) args.insert(args.end(), {"--sign", secret_});
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {game.string(), Root().string()});
    const ToolResult r = Patch(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // What rivu-patch says a CDN must forget, forgotten by the edge.
  void InvalidateAsTold(bool olderLaunchers = false) {
    std::vector<std::string> args = {"invalidate"};
    if (olderLaunchers) args.push_back("--older-launchers");
    args.push_back(Root().string());
    const ToolResult r = Patch(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t from = 0;
    for (size_t end; (end = r.output.find('\n', from)) != std::string::npos; from = end + 1) {
      edge_->Purge(r.output.substr(from, end - from));
    }
  }

  // One pass of `player` through the edge: "" on success, else why it failed.
  std::string Update(Player& player) { return UpdateFrom(edge_->base_url(), player); }

  // The same from the server at `base`, e.g. another edge (here the origin) that already
  // holds the newest publish.
  std::string UpdateFrom(const std::string& base, Player& player) {
    UpdateRequest request;
    request.patchUrl = Widen(base + "/zv/live");
    request.installDir = Widen(player.dir.str());
    request.installedVersion = player.version;
    request.selfUpdate = SelfUpdatePolicy::kNever;
    request.trustedKeys = keys_;
    request.highestAcceptedVersion = player.accepted;
    request.transport.connectSeconds = 5;
    request.transport.stallSeconds = 5;
    request.transport.retryDelayMs = 50;
    TUpdateThreadParam job;
    job.Running = true;
    const UpdateOutcome outcome = RunUpdatePass(request, job);
    if (!outcome.success) return outcome.reason.empty() ? "failed" : outcome.reason;
    player.version = outcome.version;
    if (outcome.signedVersion) player.accepted = std::max(player.accepted, outcome.version);
    return {};
  }

  // Whether `player` holds exactly the game of `version`.
  static bool Holds(const Player& player, int version) {
    for (const auto& [path, content] : GameOf(version)) {
      if (ReadFileBytes(player.dir.path() / path) != content) return false;
    }
    return true;
  }

  // The requests the edge received, by path.
  std::vector<std::string> EdgeRequests() const {
    std::vector<std::string> uris;
    for (const auto& r : edge_->nginx().Requests()) uris.push_back(r.uri);
    return uris;
  }

  // Whether the edge was asked for an address that starts with `prefix`.
  bool EdgeAskedUnder(const std::string& prefix) const {
    const std::vector<std::string> asked = EdgeRequests();
    return std::any_of(asked.begin(), asked.end(),
                       [&](const std::string& uri) { return uri.starts_with(prefix); });
  }
  // Whether the edge was asked for the archive's full download.
  bool ArchiveAskedWhole() const {
    const std::vector<std::string> asked = EdgeRequests();
    return std::any_of(asked.begin(), asked.end(),
                       [](const std::string& uri) { return uri.ends_with("archive.bin.zip"); });
  }

  // Every live copy shares its bytes with its address that never changes: the served tree
  // does not double.
  void ExpectLinked() const {
    size_t linked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Live())) {
      const std::string relative = fs::relative(entry.path(), Live()).string();
      if (!entry.is_regular_file() || relative.starts_with("rivu-by-version") ||
          relative.starts_with(".") || !relative.ends_with(".zip") ||
          relative == "update.crc.zip") {
        continue;
      }
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 2u) << relative;
      ++linked;
    }
    EXPECT_EQ(linked, GameOf(1).size());
  }

  TempDir work_, home_;
  int extraFiles_ = 0;  // small files besides the game's, changed in every version
  std::optional<test::ScopedEnv> config_, state_;
  std::unique_ptr<test::NginxServer> origin_;
  std::unique_ptr<test::EdgeCache> edge_;
  std::string secret_;
  std::vector<trust::PublicKey> keys_;
};

TEST_F(EdgeCacheTest, TheEntryPointsInvalidatedBringEveryPlayerToTheNewVersion) {
  Start();
  Publish(1);
  Player player, newPlayer;
  ASSERT_EQ(Update(player), "");
  Publish(2);
  const ToolResult told = Patch({"invalidate", Root().string()});
  EXPECT_EQ(told.output, "/zv/live/update.crc.zip\n/zv/live/update.delta\n");
  InvalidateAsTold();

  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 2));
  EXPECT_EQ(player.version, 2u);
  EXPECT_EQ(Update(newPlayer), "");
  EXPECT_TRUE(Holds(newPlayer, 2));
  ExpectLinked();
}

TEST_F(EdgeCacheTest, APlayerStillAtTheFirstVersionTakesDeltasToTheThird) {
  Start();
  Publish(1);
  Player early, late;
  ASSERT_EQ(Update(early), "");
  ASSERT_EQ(Update(late), "");
  Publish(2);
  InvalidateAsTold();
  ASSERT_EQ(Update(early), "");  // the edge now holds the deltas from version 1 to 2
  Publish(3);                    // the same files change again
  InvalidateAsTold();
  edge_->nginx().ClearRequests();

  EXPECT_EQ(Update(late), "");
  EXPECT_TRUE(Holds(late, 3));
  EXPECT_TRUE(EdgeAskedUnder("/zv/live/rivu-by-version/3/deltas/data/archive.bin/"))
      << "the archive came whole";
  EXPECT_FALSE(ArchiveAskedWhole());
}

TEST_F(EdgeCacheTest, NothingInvalidatedIsNoUpdateYet) {
  Start();
  Publish(1);
  Player player;
  ASSERT_EQ(Update(player), "");
  Publish(2);
  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 1));
  EXPECT_EQ(player.version, 1u);
}

// A player updated through an edge that already holds version 2 (here straight from the
// origin) later meets one that still holds version 1: no update yet, never a rollback or a
// signature failure, and nothing of version 1 is taken.
TEST_F(EdgeCacheTest, APlayerAheadOfTheEdgeHasNoUpdateYet) {
  for (const bool signedTree : {false, true}) {
    SCOPED_TRACE(signedTree ? "signed" : "unsigned");
    if (signedTree) Sign();
    Start();
    Publish(1);
    Player player, stale;
    ASSERT_EQ(Update(stale), "");  // the edge now holds version 1
    Publish(2);
    ASSERT_EQ(UpdateFrom(origin_->base_url(), player), "");
    ASSERT_EQ(player.version, 2u);

    EXPECT_EQ(Update(player), "");
    EXPECT_TRUE(Holds(player, 2));
    EXPECT_EQ(player.version, 2u);
    EXPECT_EQ(player.accepted, signedTree ? 2u : 0u);
    EXPECT_EQ(Update(stale), "");
    EXPECT_TRUE(Holds(stale, 1));
  }
}

TEST_F(EdgeCacheTest, ASignedTreeWithOnlyItsSignatureNewIsTakenWhole) {
  Sign();
  Start();
  Publish(1);
  Player player;
  ASSERT_EQ(Update(player), "");
  Publish(2);
  edge_->Purge("/zv/live/update.sig");  // the edge still holds the manifest of version 1

  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 2));
  EXPECT_EQ(player.accepted, 2u);
}

TEST_F(EdgeCacheTest, ASignedTreeWithOnlyItsManifestNewStaysOnTheOlderVersion) {
  Sign();
  Start();
  Publish(1);
  Player player;
  ASSERT_EQ(Update(player), "");
  Publish(2);
  edge_->Purge("/zv/live/update.crc.zip");  // the edge still holds update.sig of version 1

  EXPECT_EQ(Update(player), "");  // never "Подпись обновления неверна"
  EXPECT_TRUE(Holds(player, 1));
  EXPECT_EQ(player.version, 1u);
}

TEST_F(EdgeCacheTest, ATreeWithoutTheAddressesIsReadAtItsLivePaths) {
  // As an older publisher laid it out: invalidating every changed file is then the only way.
  // More changed files than the downloads that may ask at once whether the server has them.
  extraFiles_ = 3 * ServerList::kMostImmutableProbes;
  Start();
  Publish(1);
  fs::remove_all(Live() / "rivu-by-version");
  Player player;
  ASSERT_EQ(Update(player), "");
  Publish(2);
  fs::remove_all(Live() / "rivu-by-version");
  InvalidateAsTold(true);
  edge_->nginx().ClearRequests();

  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 2));
  EXPECT_EQ(ReadFileBytes(player.dir.path() / "extra/f20.txt"), "extra file 20 of version 2");
  // The server's lack of them is found by the first few downloads, not by every file's.
  const std::vector<std::string> asked = EdgeRequests();
  EXPECT_LE(std::count_if(asked.begin(), asked.end(),
                          [](const std::string& uri) { return uri.find("/files/") != uri.npos; }),
            ServerList::kMostImmutableProbes);
}

TEST_F(EdgeCacheTest, APrunedVersionStillNeededComesAsFullFiles) {
  Start();
  Publish(1);
  Player player;
  ASSERT_EQ(Update(player), "");
  Publish(2, {"--keep-versions", "1", "--deltas", "1"});
  Publish(3, {"--keep-versions", "1", "--deltas", "1"});
  InvalidateAsTold();
  // Only version 3 is kept, and what its manifest names from the versions before it.
  for (const char* gone : {"1/update.crc.zip", "1/files/readme.txt.zip", "2/update.crc.zip",
                           "2/update.delta", "2/files/readme.txt.zip", "2/deltas"}) {
    EXPECT_FALSE(fs::exists(Live() / "rivu-by-version" / gone)) << gone;
  }
  for (const char* kept : {"1/files/data/same.bin.zip", "2/files/data/two.bin.zip",
                           "3/update.crc.zip", "3/files/readme.txt.zip"}) {
    EXPECT_TRUE(fs::exists(Live() / "rivu-by-version" / kept)) << kept;
  }

  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 3));
  ExpectLinked();
}

TEST_F(EdgeCacheTest, AnOriginThatHidesDotFilesStillServesDeltas) {
  Start("    location ~ /\\. { return 404; }\n");
  Publish(1);
  Player player;
  ASSERT_EQ(Update(player), "");
  Publish(2);
  InvalidateAsTold();
  edge_->nginx().ClearRequests();

  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 2));
  EXPECT_FALSE(ArchiveAskedWhole()) << "the archive came whole";
}

// A launcher older than the addresses that never change reads only the live paths: a new
// tree still serves it whole, deltas included. Here the origin answers 404 below
// rivu-by-version, so the player reads the tree as such a launcher does.
TEST_F(EdgeCacheTest, ANewTreeStillServesLaunchersThatKnowOnlyTheLivePaths) {
  Start("    location /zv/live/rivu-by-version/ { return 404; }\n");
  Publish(1);
  Player player;
  ASSERT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 1));
  Publish(2);
  InvalidateAsTold(true);
  edge_->nginx().ClearRequests();

  EXPECT_EQ(Update(player), "");
  EXPECT_TRUE(Holds(player, 2));
  EXPECT_TRUE(EdgeAskedUnder("/zv/live/.rivu-delta/")) << "no live delta was asked for";
  EXPECT_FALSE(ArchiveAskedWhole()) << "the archive came whole";
}

}  // namespace
}  // namespace rivu
