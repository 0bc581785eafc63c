#include "app/game/game_launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;

// A stand-in game client: a shell script that writes its working folder (and its arguments)
// into `record`.
void WriteClient(const fs::path& file, const fs::path& record, const std::string& extra = "") {
  fs::create_directories(file.parent_path());
  std::string body = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                     record.string() + "'\n" + extra;
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(body.c_str(), f);
  std::fclose(f);
  ::chmod(file.c_str(), 0755);
}

class GameLaunch : public ::testing::Test {
 protected:
  fs::path install() const { return root_.path() / "game"; }
  fs::path record(const std::string& name) const { return root_.path() / (name + ".txt"); }
  bool Start() { return StartGameClient(Widen(install().string())).started; }

  TempDir root_;
  // Wine's prefixes and the launcher's log stay inside the test's folder.
  ScopedEnv data_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  ScopedEnv state_{"XDG_STATE_HOME", (root_.path() / "state").string()};
  ScopedEnv prefix_{"WINEPREFIX", std::nullopt};
  ScopedEnv runner_{"RIVU_WINE", std::nullopt};
};

TEST_F(GameLaunch, BothPresentOnlyTheFirstStarts) {
  WriteClient(install() / "reraduDirozud.exe", record("main"));
  WriteClient(install() / "system" / "zv.exe", record("fallback"));
  EXPECT_TRUE(Start());
  // The start waited for the client to end, so its record is complete.
  EXPECT_EQ(ReadFileBytes(record("main")), install().string() + "\n");
  EXPECT_FALSE(fs::exists(record("fallback")));
}

TEST_F(GameLaunch, OnlyTheFallbackStartsInTheInstallationFolder) {
  WriteClient(install() / "system" / "zv.exe", record("fallback"));
  EXPECT_TRUE(Start());
  EXPECT_EQ(ReadFileBytes(record("fallback")), install().string() + "\n");
}

TEST_F(GameLaunch, NeitherPresentFails) {
  fs::create_directories(install() / "system");
  TGameStartResult result = StartGameClient(Widen(install().string()));
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.message, kGameStartErrorText);
}

TEST_F(GameLaunch, MissingInstallationFolderFails) {
  EXPECT_FALSE(Start());
}

// A first client that exists but cannot be started is passed over for the second.
TEST_F(GameLaunch, UnstartableFirstClientFallsBackToTheSecond) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
  };
  const Case cases[] = {
      {"not executable", "#!/bin/sh\ntouch '" + record("main").string() + "'\n", 0644},
      {"Windows program without wine", "MZ\x90\0\3\0\0\0", 0755},
      {"broken interpreter", "#!/nonexistent/interpreter\n", 0755},
  };
  fs::path emptyBin = root_.path() / "empty-bin";
  fs::create_directories(emptyBin);
  ScopedEnv path("PATH", emptyBin.string());  // no wine to be found
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install());
    fs::remove(record("main"));
    fs::remove(record("fallback"));
    WriteClient(install() / "system" / "zv.exe", record("fallback"));
    root_.Write("game/reraduDirozud.exe", c.content);
    ::chmod((install() / "reraduDirozud.exe").c_str(), c.mode);
    EXPECT_TRUE(Start());
    EXPECT_EQ(ReadFileBytes(record("fallback")), install().string() + "\n");
    EXPECT_FALSE(fs::exists(record("main")));
  }
}

// A Windows client runs through wine when wine is on PATH, from the installation folder (the
// wine cases in full: wine_launch_test.cpp).
TEST_F(GameLaunch, WindowsClientRunsThroughWine) {
  fs::path bin = root_.path() / "bin";
  WriteClient(bin / "wine", record("wine"));
  ScopedEnv path("PATH", bin.string());
  root_.Write("game/reraduDirozud.exe", std::string("MZ\x90\0\3\0\0\0", 8));
  WriteClient(install() / "system" / "zv.exe", record("fallback"));
  EXPECT_TRUE(Start());
  EXPECT_EQ(ReadFileBytes(record("wine")),
            install().string() + "\n" + (install() / "reraduDirozud.exe").string() + "\n");
  EXPECT_FALSE(fs::exists(record("fallback")));
}

// A folder with blanks starts the game, not a program named by the part before the blank.
TEST_F(GameLaunch, FolderWithBlanksStartsTheGameNotAProgramAtTheBlank) {
  fs::path dir = root_.path() / "My Games" / "Tessary II";
  WriteClient(root_.path() / "My", record("decoy"));
  WriteClient(root_.path() / "My Games" / "Tessary", record("decoy2"));
  WriteClient(dir / "reraduDirozud.exe", record("main"));
  EXPECT_TRUE(StartGameClient(Widen(dir.string())).started);
  EXPECT_EQ(ReadFileBytes(record("main")), dir.string() + "\n");
  EXPECT_FALSE(fs::exists(record("decoy")));
  EXPECT_FALSE(fs::exists(record("decoy2")));
}

bool Alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// Waits (without a time assertion) until `file` holds a line; gives up after a generous bound.
std::string WaitForLine(const fs::path& file) {
  for (int i = 0; i < 2000; ++i) {
    std::string text = ReadFileBytes(file);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// A client still running when the wait ends keeps running after the start returned, and the
// pump kept being called during the wait.
TEST_F(GameLaunch, LongRunningClientOutlivesTheWaitAndThePumpRuns) {
  fs::path pidFile = root_.path() / "pid.txt";
  WriteClient(install() / "reraduDirozud.exe", record("main"),
              "echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
  int pumps = 0;
  EXPECT_TRUE(StartAndWait(u"\"" + Widen((install() / "reraduDirozud.exe").string()) + u"\"",
                           Widen(install().string()), 300, [&] { ++pumps; }));
  EXPECT_GE(pumps, 1);
  std::string pidText = WaitForLine(pidFile);
  ASSERT_FALSE(pidText.empty());
  pid_t pid = static_cast<pid_t>(std::stol(pidText));
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(::getsid(pid), pid);  // its own session: the launcher's end does not reach it
  ::kill(pid, SIGKILL);
}

// A client that fails at once still counts as started (the second one is not tried).
TEST_F(GameLaunch, ClientThatFailsAtOnceCountsAsStarted) {
  WriteClient(install() / "reraduDirozud.exe", record("main"), "exit 3\n");
  WriteClient(install() / "system" / "zv.exe", record("fallback"));
  TGameStartHooks hooks;
  hooks.pump = [] {};
  EXPECT_TRUE(StartGameClient(Widen(install().string()), hooks).started);
  EXPECT_EQ(ReadFileBytes(record("main")), install().string() + "\n");
  EXPECT_FALSE(fs::exists(record("fallback")));
}

}  // namespace
}  // namespace rivu
