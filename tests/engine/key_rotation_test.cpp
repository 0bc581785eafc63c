// Moving the publisher from key A to key B, end to end: rivu-patch signs the tree with A, then
// with A and B, then with B alone, nginx serves it, and three players' rivu-update, trusting A,
// B or both, update from it. Each accepts exactly the trees that carry a signature by a key it
// trusts; a refused tree changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/patch_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "trust/key_files.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

// One player: a home of its own (settings, trusted keys, lock) and an installation folder.
struct Player {
  const char* name;
  std::vector<std::string> trustedKeyFiles;  // the public key files in its trusted-keys.pem
  TempDir home;
  TempDir install;
};

class KeyRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B"}) {
      const std::string secret = keys_.str() + "/" + name + ".key";
      const ToolResult r = RunTool({RIVU_PATCH_EXE, "keygen", secret, Public(name)});
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
  }

  std::string Secret(const std::string& name) const { return keys_.str() + "/" + name + ".key"; }
  std::string Public(const std::string& name) const { return keys_.str() + "/" + name + ".pub"; }
  std::string Id(const std::string& name) const {
    return trust::ReadPublicKeyFile(Public(name)).at(0).Id();
  }
  fs::path Live() { return server_.nginx().root() / "zv/live"; }

  void Publish(uint32_t version) {
    game_.Write("readme.txt", "version " + std::to_string(version) + "\r\n");
  }

  // The key ids of update.sig's signature lines, in order.
  std::vector<std::string> SignatureIds() {
    std::vector<std::string> ids;
    const std::string document = ReadFileBytes(Live() / "update.sig");
    for (size_t at = document.find("\nsignature "); at != std::string::npos;
         at = document.find("\nsignature ", at + 1)) {
      ids.push_back(document.substr(at + 11, 16));
    }
    return ids;
  }

  ToolResult Update(Player& player) {
    std::string keys;
    for (const std::string& file : player.trustedKeyFiles) keys += ReadFileBytes(file);
    WriteFileBytes(player.home.path() / "config/rivu/trusted-keys.pem", keys);
    const std::string home = player.home.str();
    return RunShellCommand("env XDG_CONFIG_HOME=" + home + "/config XDG_STATE_HOME=" + home +
                           "/state XDG_RUNTIME_DIR=" + home +
                           " RIVU_PATCH_HOST=" + server_.nginx().host() + " " + RIVU_UPDATE_EXE +
                           " " + player.install.str() + " 2>&1");
  }

  TempDir keys_, game_;
  PatchServer server_;
};

TEST_F(KeyRotationTest, FromKeyAToKeyB) {
  Player players[] = {
      {"trusts A", {Public("A")}, {}, {}},
      {"trusts B", {Public("B")}, {}, {}},
      {"trusts A and B", {Public("A"), Public("B")}, {}, {}},
  };
  struct Step {
    const char* what;
    uint32_t version;  // the version the tree holds afterwards
    std::vector<std::string> command;
    std::vector<std::string> signers;
    bool accepted[3];  // by each player, in the order above
  };
  const std::string root = server_.nginx().root().string();
  const Step steps[] = {
      {"v1 built and signed with A",
       1,
       {"build", "--version", "1", "--sign", Secret("A"), game_.str(), root},
       {"A"},
       {true, false, true}},
      {"v2 built and signed with A and B",
       2,
       {"build", "--version", "2", "--sign", Secret("A"), "--sign", Secret("B"), game_.str(), root},
       {"A", "B"},
       {true, true, true}},
      {"v2 signed again with B and A",
       2,
       {"sign", Secret("B"), Secret("A"), root},
       {"B", "A"},
       {true, true, true}},
      {"v3 built and signed with B",
       3,
       {"build", "--version", "3", "--sign", Secret("B"), game_.str(), root},
       {"B"},
       {false, true, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Publish(step.version);
    std::vector<std::string> argv = {RIVU_PATCH_EXE};
    argv.insert(argv.end(), step.command.begin(), step.command.end());
    const ToolResult published = RunTool(argv);
    ASSERT_EQ(published.exitCode, 0) << published.output;
    std::vector<std::string> ids;
    for (const std::string& signer : step.signers) ids.push_back(Id(signer));
    EXPECT_EQ(SignatureIds(), ids);

    for (size_t i = 0; i < std::size(players); ++i) {
      Player& player = players[i];
      SCOPED_TRACE(player.name);
      const std::string before = ReadFileBytes(player.install.path() / "readme.txt");
      const ToolResult updated = Update(player);
      if (step.accepted[i]) {
        EXPECT_EQ(updated.exitCode, 0) << updated.output;
        EXPECT_EQ(ReadFileBytes(player.install.path() / "readme.txt"),
                  "version " + std::to_string(step.version) + "\r\n");
      } else {
        EXPECT_EQ(updated.exitCode, 1) << updated.output;
        EXPECT_NE(updated.output.find("signed only by keys that are not trusted"),
                  std::string::npos)
            << updated.output;
        EXPECT_EQ(ReadFileBytes(player.install.path() / "readme.txt"), before);
      }
    }
  }
}

}  // namespace
}  // namespace rivu::test
