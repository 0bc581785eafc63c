// Crash safety of an installation: a pass installing a game, updating it, or replacing the
// launcher itself is killed with SIGKILL at random moments (fixed seed), sometimes with a
// second pass started on the same folder at the same moment. After every kill the settings
// file is readable, "version" names a version only when the installation is complete, and the
// launcher is there and executable; one normal pass that follows (no full check) leaves the
// installation exactly as published.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/registry_text.h"
#include "support/patch_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using Game = std::map<std::string, PublishedFile>;

// Every trial in CI (RIVU_FULL_TRIALS=1, set by .ci/run); a quicker share of them otherwise,
// still every kind of trial several times over.
int Trials() {
  const char* full = std::getenv("RIVU_FULL_TRIALS");
  return full && std::string(full) == "1" ? 50 : 12;
}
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

// The launcher program of each version: the test's stand-in launcher, told apart by bytes
// appended to it (an ELF program runs whatever follows its last segment).
std::string Launcher(int version) {
  return ReadFileBytes(RIVU_FAKE_LAUNCHER) + "\nlauncher version " + std::to_string(version);
}

Game WithLauncher(Game game, int version) {
  game["TessaryII.exe"] = {Launcher(version), static_cast<uint32_t>(version), 1};
  return game;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    v1_ = new PatchServer();
    v1_->Publish(Version1());
    v2_ = new PatchServer();
    v2_->Publish(Version2());
    l1_ = new PatchServer();
    l1_->Publish(WithLauncher(Version1(), 1));
    l2_ = new PatchServer();
    l2_->Publish(WithLauncher(Version2(), 2));
  }
  static void TearDownTestSuite() {
    delete v1_;
    delete v2_;
    delete l1_;
    delete l2_;
  }

  static std::vector<std::string> Environment(const fs::path& home, PatchServer& server) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("XDG_", 0) != 0 && v.rfind("RIVU_", 0) != 0) env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    env.push_back("RIVU_PATCH_HOST=" + server.nginx().host());
    return env;
  }

  static pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env,
                     const fs::path& cwd) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_GT(pid, 0) << "cannot start " << argv[0];
    return pid;
  }

  // Starts the installation's own launcher (the test's stand-in): one pass that may replace
  // the launcher and hand over to the new one. Its settings are the same file rivu-update uses.
  static pid_t StartLauncher(const fs::path& home, const fs::path& install, PatchServer& server) {
    const std::string launcher = (install / "TessaryII.exe").string();
    return Spawn({launcher, install.string(), server.nginx().host(),
                  (home / "config/rivu/user.reg").string()},
                 Environment(home, server), install);
  }

  // Lets a hand-over in progress (its script in the installation) finish, for at most 5 s.
  static void WaitForHandOver(const fs::path& install) {
    for (int i = 0; i < 500 && fs::exists(install / "selfupdate.cmd"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Runs the installation's launcher until a pass of it returns; a hand-over ends a launcher
  // and starts the new one, whose own pass then finishes the work. True when the pass that
  // returned succeeded.
  static bool RunLauncherToEnd(const fs::path& home, const fs::path& install, PatchServer& server) {
    for (int round = 0; round < 4; ++round) {
      fs::remove(install / "pass-returned.txt");
      const int code = Wait(StartLauncher(home, install, server));
      if (code == 3) {
        const std::string returned = ReadFileBytes(install / "pass-returned.txt");
        fs::remove(install / "pass-returned.txt");
        return returned == "returned: ";
      }
      // Ended by the hand-over: let its script finish before the new launcher is started.
      WaitForHandOver(install);
    }
    return false;
  }

  static bool LauncherIsThereAndRunnable(const fs::path& install) {
    const fs::path launcher = install / "TessaryII.exe";
    struct stat st;
    return lstat(launcher.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(launcher.c_str(), X_OK) == 0;
  }

  // Starts rivu-update on `install` with its settings and log below `home`.
  static pid_t Start(const fs::path& home, const fs::path& install, PatchServer& server) {
    return Spawn({RIVU_UPDATE_TOOL, install.string()}, Environment(home, server), home);
  }

  // Kills one child of the test, never anything else (kill(-1) would end every process).
  static void KillChild(pid_t pid) {
    if (pid > 0) kill(pid, SIGKILL);
  }

  // The exit code, or -signal.
  static int Wait(pid_t pid) {
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  static int RunToEnd(const fs::path& home, const fs::path& install, PatchServer& server) {
    return Wait(Start(home, install, server));
  }

  // Kills rivu-update `delay` after its start; true when it was still running then.
  // With `twice`, a second rivu-update starts on the same folder at the same moment; it must
  // refuse or wait its turn, never run beside the first.
  static bool RunAndKill(const fs::path& home, const fs::path& install, PatchServer& server,
                         std::chrono::microseconds delay, bool twice, bool launcher) {
    pid_t pid = launcher ? StartLauncher(home, install, server) : Start(home, install, server);
    pid_t second = twice ? Start(home, install, server) : -1;
    std::this_thread::sleep_for(delay);
    KillChild(pid);
    const bool killed = Wait(pid) == -SIGKILL;
    KillChild(second);
    Wait(second);
    // A hand-over in progress ends by itself; let its script finish.
    WaitForHandOver(install);
    fs::remove(install / "pass-returned.txt");  // the stand-in's report, not a game file
    return killed;
  }

  // The settings as the next reader sees them; fails the test when the file does not parse or
  // was ever set aside as corrupt.
  static std::optional<uint32_t> StoredVersion(const fs::path& home) {
    const fs::path dir = home / "config/rivu";
    if (!fs::exists(dir)) return std::nullopt;  // killed before the settings were made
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

  // True when `install` holds exactly the files of `game`, with their contents. With
  // `allowStaged`, staged files that a killed pass left (".NAME.rivu-tmp-...", removed by the
  // next pass) do not count.
  static bool Identical(const fs::path& install, const Game& game, std::string* why = nullptr,
                        bool allowStaged = false) {
    if (!fs::exists(install)) {
      if (why) *why = "no installation folder";
      return game.empty();
    }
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
    for (const auto& e : fs::recursive_directory_iterator(install)) {
      const std::string name = e.path().filename().string();
      if (allowStaged && name.find(".rivu-tmp-") != std::string::npos) continue;
      if (!e.is_directory()) found.insert(fs::relative(e.path(), install).string());
    }
    if (found != expected && why) {
      *why = "files:";
      for (const auto& f : found) *why += " " + f;
    }
    return found == expected;
  }

  // Trials take turns: a first installation, an update, a self-update of the launcher.
  enum Kind { kInstall, kUpdate, kSelfUpdate };
  static PatchServer& Before(Kind kind) { return kind == kSelfUpdate ? *l1_ : *v1_; }
  static PatchServer& After(Kind kind) { return kind == kSelfUpdate ? *l2_ : *v2_; }
  // What a trial of `kind` ends with.
  static Game Published(Kind kind) {
    return kind == kSelfUpdate ? WithLauncher(Version2(), 2) : Version2();
  }

  // Brings `install` to where a trial of `kind` starts: nothing, or version 1 installed (with
  // the launcher of version 1 in place for a self-update).
  static void Prepare(Kind kind, const fs::path& home, const fs::path& install) {
    if (kind == kInstall) return;
    ASSERT_EQ(RunToEnd(home, install, Before(kind)), 0);
    ASSERT_EQ(StoredVersion(home), std::optional<uint32_t>(1));
    if (kind == kSelfUpdate) {
      // rivu-update leaves the launcher's line alone: the launcher of version 1 is put in
      // place as a player's installation would hold it.
      std::ofstream(install / "TessaryII.exe", std::ios::binary) << Launcher(1);
      fs::permissions(install / "TessaryII.exe", fs::perms::owner_all, fs::perm_options::add);
    }
  }

  // How long the process a trial of `kind` kills lives when nothing disturbs it: the fastest
  // of a few runs, so that a slow first run (cold caches, a busy machine) does not stretch
  // the window the kills are drawn from past the end of most passes.
  static std::chrono::microseconds UndisturbedSpan(Kind kind) {
    auto fastest = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
      TempDir home;
      const fs::path install = home.path() / "Tessary II";
      Prepare(kind, home.path(), install);
      const auto began = std::chrono::steady_clock::now();
      const pid_t pid = kind == kSelfUpdate ? StartLauncher(home.path(), install, After(kind))
                                            : Start(home.path(), install, After(kind));
      const int code = Wait(pid);
      fastest = std::min(fastest, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - began));
      if (kind == kSelfUpdate) {
        // The launcher of version 1 ends in the hand-over; the new one finishes the work.
        WaitForHandOver(install);
        EXPECT_TRUE(RunLauncherToEnd(home.path(), install, After(kind)));
      } else {
        EXPECT_EQ(code, 0);
      }
      EXPECT_TRUE(Identical(install, Published(kind)));
    }
    return fastest;
  }

  static PatchServer* v1_;
  static PatchServer* v2_;
  static PatchServer* l1_;
  static PatchServer* l2_;
};
PatchServer* CrashSafetyTest::v1_ = nullptr;
PatchServer* CrashSafetyTest::v2_ = nullptr;
PatchServer* CrashSafetyTest::l1_ = nullptr;
PatchServer* CrashSafetyTest::l2_ = nullptr;

TEST_F(CrashSafetyTest, KilledAtRandomMomentsAndRunAgainTheInstallationEndsAsPublished) {
  // The kills fall within the time an undisturbed pass of the trial's kind takes here.
  const std::chrono::microseconds spans[] = {UndisturbedSpan(kInstall), UndisturbedSpan(kUpdate),
                                             UndisturbedSpan(kSelfUpdate)};
  ASSERT_FALSE(HasFailure());

  std::mt19937 random(kSeed);
  int killedWhileRunning = 0;
  const int trials = Trials();
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir home;
    const fs::path install = home.path() / "Tessary II";
    const Kind kind = static_cast<Kind>(trial % 3);
    PatchServer& after = After(kind);
    const Game published = Published(kind);
    Prepare(kind, home.path(), install);
    if (HasFatalFailure()) return;
    const auto span = spans[kind];
    // One kill, sometimes a second one in the run after it; some runs have a twin.
    const int kills = 1 + static_cast<int>(random() % 3 == 0);
    for (int k = 0; k < kills; ++k) {
      std::uniform_int_distribution<long> moment(0, span.count() * 11 / 10);
      const bool twice = random() % 4 == 0;
      const bool launcher = kind == kSelfUpdate && LauncherIsThereAndRunnable(install);
      if (RunAndKill(home.path(), install, after, std::chrono::microseconds(moment(random)), twice,
                     launcher))
        ++killedWhileRunning;
      std::optional<uint32_t> version = StoredVersion(home.path());
      if (version == 2u) {
        // A twin rivu-update leaves the launcher alone and may record the version: the game is
        // complete then, and the launcher either version (the next start replaces it).
        Game expected = published;
        if (kind == kSelfUpdate && ReadFileBytes(install / "TessaryII.exe") == Launcher(1))
          expected["TessaryII.exe"].content = Launcher(1);
        std::string why;
        EXPECT_TRUE(Identical(install, expected, &why, true)) << "version 2 recorded, but " << why;
      } else if (version) {
        EXPECT_EQ(*version, kind == kInstall ? 0u : 1u);
      }
      if (kind == kSelfUpdate) {
        EXPECT_TRUE(LauncherIsThereAndRunnable(install));
      }
    }
    // One normal pass: rivu-update, or for the launcher the installation's own launcher.
    if (kind == kSelfUpdate) {
      ASSERT_TRUE(RunLauncherToEnd(home.path(), install, after));
    } else {
      ASSERT_EQ(RunToEnd(home.path(), install, after), 0);
    }
    std::string why;
    EXPECT_TRUE(Identical(install, published, &why)) << why;
    EXPECT_EQ(StoredVersion(home.path()), std::optional<uint32_t>(2));
  }
  // The kills really landed in the middle of passes (the rest landed after the end).
  EXPECT_GE(killedWhileRunning, trials / 2)
      << "undisturbed passes took " << spans[kInstall].count() << ", " << spans[kUpdate].count()
      << " and " << spans[kSelfUpdate].count() << " µs";
}

}  // namespace
}  // namespace rivu::test
