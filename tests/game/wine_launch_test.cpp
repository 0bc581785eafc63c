// The Windows game client through wine: a fake runner script stands in for wine and records,
// for every call, its working folder, WINEPREFIX, WINEDEBUG and its arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "app/game/game_launch.h"
#include "app/game/wine_prefix.h"
#include "app/game/wine_start.h"
#include "app/game/wine_texts.h"
#include "app/state/launcher_settings.h"
#include "platform/launcher_log.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;

const std::string kWindowsProgram("MZ\x90\0\3\0\0\0 a Windows program", 26);

struct Call {
  std::string pwd, prefix, debug;
  std::vector<std::string> args;
};

// A fake runner at `file` that appends its call to `record`; in `wineboot` mode it makes the
// prefix ready as wine does. `extra` runs after the record (its exit status is the runner's).
void WriteRunner(const fs::path& file, const fs::path& record, const std::string& extra = "") {
  fs::create_directories(file.parent_path());
  std::string body =
      "#!/bin/sh\n{\n  echo call\n  echo \"pwd=$(pwd)\"\n"
      "  echo \"WINEPREFIX=${WINEPREFIX-<unset>}\"\n"
      "  echo \"WINEDEBUG=${WINEDEBUG-<unset>}\"\n"
      "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n} >> '" +
      record.string() +
      "'\n"
      "if [ \"$1\" = wineboot ]; then mkdir -p \"$WINEPREFIX\" && : > "
      "\"$WINEPREFIX/system.reg\"; fi\n" +
      extra;
  test::WriteFileBytes(file, body);
  ::chmod(file.c_str(), 0755);
}

std::vector<Call> Calls(const fs::path& record) {
  std::vector<Call> calls;
  std::istringstream in(ReadFileBytes(record));
  for (std::string line; std::getline(in, line);) {
    auto value = [&](const char* key) {
      return line.starts_with(key) ? std::optional(line.substr(std::strlen(key))) : std::nullopt;
    };
    if (line == "call") calls.emplace_back();
    if (calls.empty()) continue;
    if (auto v = value("pwd=")) calls.back().pwd = *v;
    if (auto v = value("WINEPREFIX=")) calls.back().prefix = *v;
    if (auto v = value("WINEDEBUG=")) calls.back().debug = *v;
    if (auto v = value("arg=")) calls.back().args.push_back(*v);
  }
  return calls;
}

using Args = std::vector<std::string>;

class WineLaunch : public ::testing::Test {
 protected:
  WineLaunch() {
    fs::create_directories(emptyBin());
    settings_.OpenKey(kDefaultSettingsKeyPath, true);
  }

  fs::path install() const { return root_.path() / "Tessary II"; }
  fs::path client() const { return install() / "reraduDirozud.exe"; }
  fs::path fallback() const { return install() / "system" / "zv.exe"; }
  fs::path bin() const { return root_.path() / "bin"; }
  fs::path emptyBin() const { return root_.path() / "empty-bin"; }
  fs::path record(const std::string& name = "wine") const { return root_.path() / (name + ".txt"); }
  std::string ownPrefix() const {
    return (root_.path() / "data/rivu/wine").string() + "/" + WinePrefixName(install().string());
  }

  TGameStartResult Start() {
    TGameStartHooks hooks;
    hooks.pump = [this] { ++pumps_; };
    hooks.status = [this](const std::string& text) { status_.push_back(text); };
    hooks.settings = &settings_;
    return StartGameClient(Widen(install().string()), hooks);
  }

  TempDir root_;
  ScopedEnv home_{"HOME", root_.str()};
  ScopedEnv data_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  ScopedEnv state_{"XDG_STATE_HOME", (root_.path() / "state").string()};
  ScopedEnv prefix_{"WINEPREFIX", std::nullopt};
  ScopedEnv debug_{"WINEDEBUG", std::nullopt};
  ScopedEnv runner_{"RIVU_WINE", std::nullopt};
  ScopedEnv path_{"PATH", bin().string() + ":/usr/bin:/bin"};
  TRegistry settings_{(root_.path() / "config/user.reg").string()};
  std::vector<std::string> status_;
  int pumps_ = 0;
};

// First use: the prefix is prepared ("Подготовка Wine…" meanwhile), then the client runs in it
// from the installation folder; later starts run the client only.
TEST_F(WineLaunch, ClientRunsInTheInstallationsOwnPrefixPreparedOnFirstUse) {
  test::WriteFileBytes(client(), kWindowsProgram);
  WriteRunner(bin() / "wine", record());
  TGameStartResult first = Start();
  EXPECT_TRUE(first.started) << first.message;
  std::vector<Call> calls = Calls(record());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Args{"wineboot", "-u"}));
  EXPECT_EQ(calls[1].args, (Args{client().string()}));
  for (const Call& call : calls) {
    EXPECT_EQ(call.prefix, ownPrefix());
    EXPECT_EQ(call.debug, "-all");
    EXPECT_EQ(call.pwd, install().string());
  }
  EXPECT_EQ(status_, (std::vector<std::string>{kPreparingWineText, ""}));
  EXPECT_NE(ReadFileBytes(LauncherLogPath()).find("prepared"), std::string::npos);

  status_.clear();
  EXPECT_TRUE(Start().started);
  calls = Calls(record());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].args, (Args{client().string()}));
  EXPECT_EQ(calls[2].prefix, ownPrefix());
  EXPECT_TRUE(status_.empty());
}

// The prefix is named after the installation: another folder of the same name gets another.
TEST_F(WineLaunch, EachInstallationHasItsOwnPrefix) {
  std::string a = WinePrefixName(install().string());
  std::string b = WinePrefixName((root_.path() / "other" / "Tessary II").string());
  EXPECT_TRUE(a.starts_with("Tessary_II-")) << a;
  EXPECT_TRUE(b.starts_with("Tessary_II-")) << b;
  EXPECT_NE(a, b);
}

// RIVU_WINE and the settings value "wine" win over PATH, RIVU_WINE over the settings.
TEST_F(WineLaunch, TheRunnerIsChosenByRivuWineThenTheSettingsThenPath) {
  test::WriteFileBytes(client(), kWindowsProgram);
  WriteRunner(bin() / "wine", record("path"));
  WriteRunner(root_.path() / "opt/env/bin/wine", record("env"));
  WriteRunner(root_.path() / "opt/settings/bin/wine", record("settings"));
  WriteRunner(bin() / "wine-development", record("settings-name"));
  WriteRunner(root_.path() / "home-wine/wine", record("settings-home"));
  struct Case {
    std::optional<std::string> env;
    std::string setting;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "", "path"},
      {std::nullopt, (root_.path() / "opt/settings/bin/wine").string(), "settings"},
      {std::nullopt, "wine-development", "settings-name"},
      {std::nullopt, "~/home-wine/wine", "settings-home"},
      {(root_.path() / "opt/env/bin/wine").string(), "", "env"},
      {(root_.path() / "opt/env/bin/wine").string(),
       (root_.path() / "opt/settings/bin/wine").string(), "env"},
      {"", "wine-development", "settings-name"},  // an empty variable chooses nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + " / " + c.setting);
    for (const char* name : {"path", "env", "settings", "settings-name", "settings-home"})
      fs::remove(record(name));
    ScopedEnv env("RIVU_WINE", c.env);
    settings_.WriteString(kWineRunnerSetting, Widen(c.setting));
    EXPECT_TRUE(Start().started);
    for (const char* name : {"path", "env", "settings", "settings-name", "settings-home"}) {
      std::vector<Call> calls = Calls(record(name));
      if (name != c.expected) {
        EXPECT_TRUE(calls.empty()) << name;
        continue;
      }
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().args, (Args{client().string()}));
      EXPECT_EQ(calls.back().prefix, ownPrefix());
    }
  }
}

// A WINEPREFIX (and a WINEDEBUG) of the player's own are kept; no prefix of ours is made.
TEST_F(WineLaunch, AnExistingWineprefixAndWinedebugAreKept) {
  test::WriteFileBytes(client(), kWindowsProgram);
  WriteRunner(bin() / "wine", record());
  fs::path mine = root_.path() / "my prefix";
  ScopedEnv prefix("WINEPREFIX", mine.string());
  ScopedEnv debug("WINEDEBUG", "warn+seh");
  EXPECT_TRUE(Start().started);
  std::vector<Call> calls = Calls(record());
  ASSERT_EQ(calls.size(), 2u);  // not ready yet: prepared, as wine itself would on first run
  for (const Call& call : calls) {
    EXPECT_EQ(call.prefix, mine.string());
    EXPECT_EQ(call.debug, "warn+seh");
  }
  EXPECT_FALSE(fs::exists(root_.path() / "data/rivu"));
}

// Without a runner nothing starts, and the player is told that wine is needed and how to get
// it; a runner the player named but that is not there is named and not replaced by PATH's.
TEST_F(WineLaunch, WithoutARunnerNothingStartsAndThePlayerIsToldWhatIsMissing) {
  test::WriteFileBytes(client(), kWindowsProgram);
  test::WriteFileBytes(fallback(), kWindowsProgram);
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> env;
    std::string setting;
    std::string mentions;
  };
  const std::string missing = (root_.path() / "no/such/wine").string();
  const Case cases[] = {
      {"no wine on PATH", emptyBin().string(), std::nullopt, "", "Wine не найден"},
      {"RIVU_WINE names nothing", bin().string(), missing, "", "RIVU_WINE"},
      {"the setting names nothing", bin().string(), std::nullopt, missing, "«wine»"},
      {"RIVU_WINE names a file that is not executable", bin().string(), client().string(), "",
       client().string()},
  };
  WriteRunner(bin() / "wine", record());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv path("PATH", c.path);
    ScopedEnv env("RIVU_WINE", c.env);
    settings_.WriteString(kWineRunnerSetting, Widen(c.setting));
    TGameStartResult result = Start();
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.message.find("нужен Wine"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("sudo apt install wine"), std::string::npos);
    EXPECT_NE(result.message.find(c.mentions), std::string::npos) << result.message;
    if (c.env) {
      EXPECT_NE(result.message.find(*c.env), std::string::npos);
    }
    EXPECT_NE(result.message, kGameStartErrorText);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(status_.empty());
    EXPECT_FALSE(fs::exists(root_.path() / "data/rivu"));
  }
  EXPECT_NE(ReadFileBytes(LauncherLogPath()).find("needs wine"), std::string::npos);
}

// A native fallback still starts when the Windows client has no runner.
TEST_F(WineLaunch, ANativeFallbackStartsWithoutARunner) {
  test::WriteFileBytes(client(), kWindowsProgram);
  WriteRunner(fallback(), record("fallback"));  // a "#!" script: native
  ScopedEnv path("PATH", emptyBin().string());
  EXPECT_TRUE(Start().started);
  std::vector<Call> calls = Calls(record("fallback"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].pwd, install().string());
  EXPECT_EQ(calls[0].prefix, "<unset>");  // a native client gets no wine settings
}

// The runner failing: its exit status for the player, the last lines of its output in the log.
TEST_F(WineLaunch, ARunnerThatFailsLeavesItsReasonInTheLog) {
  test::WriteFileBytes(client(), kWindowsProgram);
  WriteRunner(bin() / "wine", record(),
              "[ \"$1\" = wineboot ] && exit 0\n"
              "i=1; while [ $i -le 15 ]; do echo \"wine: failure line $i\"; i=$((i+1)); done\n"
              "echo 'wine: cannot load the program' >&2\nexit 3\n");
  TGameStartResult result = Start();
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, WineRunFailedText());
  // The player's text holds no path and no exit status; the message's details do.
  EXPECT_EQ(result.message.find(LauncherLogPath()), std::string::npos);
  EXPECT_NE(result.details.find("код завершения 3"), std::string::npos) << result.details;
  EXPECT_NE(result.details.find(LauncherLogPath()), std::string::npos) << result.details;
  std::string log = ReadFileBytes(LauncherLogPath());
  EXPECT_NE(log.find("exit status 3"), std::string::npos) << log;
  EXPECT_NE(log.find("| wine: cannot load the program"), std::string::npos) << log;
  EXPECT_NE(log.find("| wine: failure line 15"), std::string::npos);
  EXPECT_NE(log.find("| wine: failure line 7\n"), std::string::npos);
  EXPECT_EQ(log.find("| wine: failure line 6\n"), std::string::npos);  // ten lines are kept
  EXPECT_EQ(LastLines(WineOutputPath(), 1),
            (std::vector<std::string>{"wine: cannot load the program"}));
}

// A prefix that cannot be prepared: told once, the client is not run, the next start tries again.
TEST_F(WineLaunch, APrefixThatCannotBePreparedStopsTheStart) {
  test::WriteFileBytes(client(), kWindowsProgram);
  test::WriteFileBytes(fallback(), kWindowsProgram);
  WriteRunner(bin() / "wine", record(),
              "[ \"$1\" = wineboot ] && { rm -f \"$WINEPREFIX/system.reg\"; echo 'no display' >&2; "
              "exit 2; }\nexit 0\n");
  TGameStartResult result = Start();
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, WinePrepareFailedText(false, 5));
  EXPECT_NE(result.details.find("wineboot -u: код завершения 2"), std::string::npos)
      << result.details;
  std::vector<Call> calls = Calls(record());
  ASSERT_EQ(calls.size(), 1u);  // wineboot once, for both clients; no client run
  EXPECT_EQ(calls[0].args, (Args{"wineboot", "-u"}));
  EXPECT_EQ(status_, (std::vector<std::string>{kPreparingWineText, ""}));
  EXPECT_NE(ReadFileBytes(LauncherLogPath()).find("| no display"), std::string::npos);
  Start();
  EXPECT_EQ(Calls(record()).size(), 2u);
}

// True while process `pid` runs (exists and is no zombie).
bool Running(pid_t pid) {
  std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The player stops a preparation of minutes: wineboot and what it started end, nothing else
// starts (neither client), no failure is told or logged, and the next start prepares the
// prefix again although the stopped wineboot had already left a registry there.
TEST_F(WineLaunch, AStoppedPreparationStartsNothingAndIsPreparedAgainNextTime) {
  test::WriteFileBytes(client(), kWindowsProgram);
  test::WriteFileBytes(fallback(), kWindowsProgram);
  const fs::path pids = root_.path() / "pids.txt", once = root_.path() / "slow-once";
  WriteRunner(bin() / "wine", record(),
              "if [ \"$1\" = wineboot ] && [ ! -e '" + once.string() + "' ]; then\n  : > '" +
                  once.string() + "'\n  sleep 30 &\n  echo $$ $! > '" + pids.string() +
                  "'\n  wait\nfi\nexit 0\n");
  TGameStartHooks hooks;
  hooks.pump = [this] { ++pumps_; };
  hooks.status = [this](const std::string& text) { status_.push_back(text); };
  hooks.settings = &settings_;
  // Asked to stop once wineboot and its child run.
  hooks.stop = [&] { return ReadFileBytes(pids).find(' ') != std::string::npos; };
  TGameStartResult result = StartGameClient(Widen(install().string()), hooks);
  EXPECT_FALSE(result.started);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.details, "");
  std::istringstream in(ReadFileBytes(pids));
  pid_t shell = 0, child = 0;
  ASSERT_TRUE(in >> shell >> child);
  for (pid_t pid : {shell, child}) {
    SCOPED_TRACE(pid);
    for (int i = 0; i < 500 && Running(pid); ++i) ::usleep(10000);
    EXPECT_FALSE(Running(pid));
  }
  std::vector<Call> calls = Calls(record());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (Args{"wineboot", "-u"}));
  EXPECT_EQ(status_, (std::vector<std::string>{kPreparingWineText, ""}));
  EXPECT_EQ(ReadFileBytes(LauncherLogPath()).find("wine"), std::string::npos)
      << ReadFileBytes(LauncherLogPath());
  EXPECT_FALSE(WinePrefixReady(ownPrefix()));

  TGameStartResult again = Start();
  EXPECT_TRUE(again.started) << again.message;
  EXPECT_FALSE(again.stopped);
  calls = Calls(record());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].args, (Args{"wineboot", "-u"}));
  EXPECT_EQ(calls[2].args, (Args{client().string()}));
  EXPECT_TRUE(WinePrefixReady(ownPrefix()));
}

// A runner that cannot be executed at all is reported as such.
TEST_F(WineLaunch, ARunnerThatCannotBeExecutedIsReported) {
  test::WriteFileBytes(client(), kWindowsProgram);
  fs::path broken = root_.path() / "broken-wine";
  test::WriteFileBytes(broken, "#!/nonexistent/interpreter\n");
  ::chmod(broken.c_str(), 0755);
  ScopedEnv env("RIVU_WINE", broken.string());
  TGameStartResult result = Start();
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, WineNotStartedText());
  EXPECT_NE(result.details.find(broken.string()), std::string::npos) << result.details;
  EXPECT_NE(result.details.find(LauncherLogPath()), std::string::npos) << result.details;
  EXPECT_NE(ReadFileBytes(LauncherLogPath()).find("did not start"), std::string::npos);
}

// A client still running after the wait counts as started; the wait pumped meanwhile.
TEST_F(WineLaunch, AClientStillRunningAfterTheWaitCountsAsStarted) {
  test::WriteFileBytes(client(), kWindowsProgram);
  fs::path pidFile = root_.path() / "pid.txt";
  WriteRunner(
      bin() / "wine", record(),
      "[ \"$1\" = wineboot ] && exit 0\necho $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
  TWineStartSetup setup;
  setup.installDir = install().string();
  setup.clientWaitMs = 200;
  setup.pump = [this] { ++pumps_; };
  TWineStart wine(std::move(setup));
  EXPECT_TRUE(wine.Start(client().string(), {"-window"}));
  EXPECT_GE(pumps_, 1);
  std::vector<Call> calls = Calls(record());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args, (Args{client().string(), "-window"}));
  std::string pid = ReadFileBytes(pidFile);
  ASSERT_FALSE(pid.empty());
  ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
}

}  // namespace
}  // namespace rivu
