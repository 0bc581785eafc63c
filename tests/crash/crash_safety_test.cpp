// Crash safety of an installation: rivu-update, installing or updating a game from nginx, is
// killed with SIGKILL at random moments (fixed seed) and then run again. After every kill the
// settings file is readable and "version" names a version only when the installation is
// complete; after the run that follows, the installation is exactly the published game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "support/patch_server.h"
#include "platform/registry_text.h"
#include "support/temp_dir.h"

extern char** environ;

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using Game = std::map<std::string, PublishedFile>;

constexpr int kTrials = 24;
constexpr unsigned kSeed = 20240611;
constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Quelm\\Tessary II";

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

// A small game with a few files big enough that a pass spends time fetching and decoding.
Game Version1() {
  return {
      {"Data\\music.ogg", {Noise(1500000, 1), 1, 0}},
      {"Data\\world.pak", {Noise(1200000, 2) + std::string(800000, 'w'), 1, 1}},
      {"readme.txt", {"Tessary II, version 1\r\n", 1, 0}},
      {"system\\zv.bin", {"marker", 1, 1}},
      {"system\\zv.dll", {Noise(400000, 3), 1, 1}},
      {"Игра\\карта 1.pak", {std::string(300000, 'k'), 1, 1}},
  };
}

Game Version2() {
  Game g = Version1();
  g["Data\\world.pak"] = {Noise(1300000, 4) + std::string(500000, 'W'), 2, 1};
  g["readme.txt"] = {"Tessary II, version 2\r\n", 2, 0};
  g["system\\zv.dll"] = {Noise(600000, 5), 2, 1};
  g["Data\\new.pak"] = {Noise(700000, 6), 2, 1};
  return g;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    v1_ = new PatchServer();
    v1_->Publish(Version1());
    v2_ = new PatchServer();
    v2_->Publish(Version2());
  }
  static void TearDownTestSuite() {
    delete v1_;
    delete v2_;
  }

  // Starts rivu-update on `install` with its settings and log below `home`.
  static pid_t Start(const fs::path& home, const fs::path& install, PatchServer& server) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("XDG_", 0) != 0 && v.rfind("RIVU_", 0) != 0) env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    env.push_back("RIVU_PATCH_HOST=" + server.nginx().host());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string tool = RIVU_UPDATE_TOOL, dir = install.string();
    char* argv[] = {tool.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The exit code, or -signal.
  static int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  static int RunToEnd(const fs::path& home, const fs::path& install, PatchServer& server) {
    return Wait(Start(home, install, server));
  }

  // Kills rivu-update `delay` after its start; true when it was still running then.
  static bool RunAndKill(const fs::path& home, const fs::path& install, PatchServer& server,
                         std::chrono::microseconds delay) {
    pid_t pid = Start(home, install, server);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    return Wait(pid) == -SIGKILL;
  }

  // The settings as the next reader sees them; fails the test when the file does not parse or
  // was ever set aside as corrupt.
  static std::optional<uint32_t> StoredVersion(const fs::path& home) {
    const fs::path dir = home / "config/rivu";
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".corrupt"), std::string::npos) << e.path();
    const std::string text = ReadFileBytes(dir / "user.reg");
    std::string error;
    auto hive = ParseRegText(text, &error);
    EXPECT_TRUE(hive.has_value()) << error << "\n" << text;
    if (!hive) return std::nullopt;
    const RegKey* key = hive->Find(kKey);
    const RegValue* value = key ? key->Find("version") : nullptr;
    if (!value || value->type != kRegDword || value->data.size() != 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= uint32_t{static_cast<unsigned char>(value->data[i])} << (8 * i);
    return v;
  }

  // True when `install` holds exactly the files of `game`, with their contents.
  static bool Identical(const fs::path& install, const Game& game, std::string* why = nullptr) {
    std::set<std::string> expected, found;
    for (const auto& [path, file] : game) {
      std::string native = path;
      for (auto& c : native)
        if (c == '\\') c = '/';
      expected.insert(native);
      if (ReadFileBytes(install / native) != file.content) {
        if (why) *why = "content of " + native;
        return false;
      }
    }
    for (const auto& e : fs::recursive_directory_iterator(install))
      if (!e.is_directory()) found.insert(fs::relative(e.path(), install).string());
    if (found != expected && why) {
      *why = "files:";
      for (const auto& f : found) *why += " " + f;
    }
    return found == expected;
  }

  static PatchServer* v1_;
  static PatchServer* v2_;
};
PatchServer* CrashSafetyTest::v1_ = nullptr;
PatchServer* CrashSafetyTest::v2_ = nullptr;

TEST_F(CrashSafetyTest, KilledAtRandomMomentsAndRunAgainTheInstallationEndsAsPublished) {
  // How long an undisturbed installation takes here: the kills fall within that time.
  TempDir probe;
  auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(RunToEnd(probe.path(), probe.path() / "game", *v2_), 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  ASSERT_TRUE(Identical(probe.path() / "game", Version2()));

  std::mt19937 random(kSeed);
  int killedWhileRunning = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir home;
    const fs::path install = home.path() / "Tessary II";
    // Odd trials update an installation of version 1, even ones install from nothing.
    const bool update = trial % 2 == 1;
    if (update) {
      ASSERT_EQ(RunToEnd(home.path(), install, *v1_), 0);
      ASSERT_EQ(StoredVersion(home.path()), std::optional<uint32_t>(1));
    }
    // One kill, sometimes a second one in the run after it.
    const int kills = 1 + static_cast<int>(random() % 3 == 0);
    for (int k = 0; k < kills; ++k) {
      std::uniform_int_distribution<long> moment(0, span.count() * 11 / 10);
      if (RunAndKill(home.path(), install, *v2_, std::chrono::microseconds(moment(random))))
        ++killedWhileRunning;
      std::optional<uint32_t> version = StoredVersion(home.path());
      if (version == 2u) {
        std::string why;
        EXPECT_TRUE(Identical(install, Version2(), &why)) << "version 2 recorded, but " << why;
      } else if (version) {
        EXPECT_EQ(*version, update ? 1u : 0u);
      }
    }
    ASSERT_EQ(RunToEnd(home.path(), install, *v2_), 0);
    std::string why;
    EXPECT_TRUE(Identical(install, Version2(), &why)) << why;
    EXPECT_EQ(StoredVersion(home.path()), std::optional<uint32_t>(2));
  }
  // The kills really landed in the middle of passes (the rest landed after the end).
  EXPECT_GE(killedWhileRunning, kTrials / 2);
}

}  // namespace
}  // namespace rivu::test
