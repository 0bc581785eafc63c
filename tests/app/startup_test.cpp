// Start-up on a real X display: the desktop's window list, a game client window that stops the
// start, and a second launcher that brings the first one forward.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "app/app_texts.h"
#include "app/startup.h"
#include "app/state/launcher_settings.h"
#include "platform/desktop/xcb_desktop.h"
#include "platform/registry.h"
#include "support/temp_dir.h"
#include "test_seams.h"
#include "window_fixture.h"
#include "x_window.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"config", "state", "run"}) fs::create_directories(home_.path() / sub);
    fs::permissions(home_.path() / "run", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_.path() / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_.path() / "run").c_str(), 1);
    // Nothing of these tests may reach a real server.
    setenv("RIVU_PATCH_HOST", "127.0.0.1:9", 1);
    setenv("RIVU_NEWS_HOST", "127.0.0.1:9", 1);
    ResetSettings();
    Settings = std::make_unique<TRegistry>();
  }
  void TearDown() override { ResetSettings(); }

  // The windows whose ICCCM name (the one launchers find each other by) is `title`.
  std::vector<TopLevelWindow> WindowsTitled(const std::string& title) {
    std::vector<TopLevelWindow> out;
    for (const auto& w : desktop_.TopLevelWindows())
      if (desktop_.IcccmName(w.id) == title) out.push_back(w);
    return out;
  }

  TempDir home_;
  XcbDesktop desktop_;
  RecordingMessageBoxes messages_;
  ScriptedFolderDialog folders_;
};

TEST_F(StartupTest, TheDesktopListsTopLevelWindows) {
  ASSERT_TRUE(desktop_.Connected());
  XWindow client("GameClass", "Окно игры", 4242);
  bool found = false;
  for (const auto& w : desktop_.TopLevelWindows()) {
    if (w.id != client.id()) continue;
    found = true;
    EXPECT_EQ(w.className, "GameClass");
    EXPECT_EQ(w.title, "Окно игры");
    EXPECT_EQ(w.pid, 4242u);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(desktop_.FindWindowByTitle("Окно игры"), client.id());
  EXPECT_EQ(desktop_.FindWindowByTitle("no such window"), 0u);
}

TEST_F(StartupTest, AClientWindowStopsTheStartWithTheMessage) {
  XWindow client("Main", "Tessary II _$%000MOVEAXBX", 77);
  StartupServices services;
  services.desktop = &desktop_;
  services.messages = &messages_;
  services.folders = &folders_;
  services.newsPane = false;
  // Should a window come up after all, its loop ends at once and the checks below fail.
  QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
  EXPECT_EQ(RunLauncher(services), 0);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], QString::fromUtf16(kClientRunningText));
  EXPECT_TRUE(WindowsTitled("Rivu").empty());
}

// Starts TessaryII.exe with this test's environment.
pid_t StartLauncher() {
  pid_t pid = fork();
  if (pid == 0) {
    execl(RIVU_LAUNCHER, RIVU_LAUNCHER, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST_F(StartupTest, ASecondLauncherBringsTheFirstForwardAndEnds) {
  pid_t first = StartLauncher();
  ASSERT_GT(first, 0);
  WindowId window = 0;
  ASSERT_TRUE(WaitUntil([&] {
    window = desktop_.FindWindowByTitle("Rivu");
    return window != 0 && IsViewable(window);
  })) << "the first launcher shows no window";
  // Taskbars show the application's title; launchers find the window by "Rivu".
  EXPECT_EQ(EwmhName(window), QString::fromUtf16(kApplicationTitle).toStdString());
  EXPECT_EQ(desktop_.IcccmName(window), "Rivu");
  UnmapWindow(window);
  ASSERT_FALSE(IsViewable(window));

  pid_t second = StartLauncher();
  int status = -1;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(WindowsTitled("Rivu").size(), 1u);  // the second made no window
  EXPECT_TRUE(IsViewable(window));
  EXPECT_EQ(FocusWindow(), window);

  kill(first, SIGTERM);
  waitpid(first, &status, 0);
}

}  // namespace
}  // namespace rivu::test
