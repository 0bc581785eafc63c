// The launcher on a Wayland desktop: weston's headless back-end with Xwayland, as a GNOME or
// KDE Wayland session runs X11 programs. The window runs through Xwayland, whose window manager
// frames it and keeps no client list; a second launcher still finds it by its caption.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "platform/desktop/xcb_desktop.h"
#include "support/qt_test_support.h"
#include "support/temp_dir.h"
#include "x_window.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

constexpr char kSocket[] = "rivu-wayland";

// Starts `argv` in a process group of its own with `env` ("NAME=VALUE" set, "NAME" removed)
// applied to this process's environment.
pid_t StartGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

void EndGroup(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

class XwaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"config", "state", "data", "run"})
      fs::create_directories(dir_.path() / sub);
    fs::permissions(dir_.path() / "run", fs::perms::owner_all);
    const fs::path log = dir_.path() / "weston.log";
    weston_ =
        StartGroup({"weston", "--backend=headless-backend.so", "--xwayland",
                    "--socket=" + std::string(kSocket), "--idle-time=0", "--log=" + log.string()},
                   {"XDG_RUNTIME_DIR=" + Dir("run")});
    ASSERT_GT(weston_, 0);
    // Weston names the X display it gives Xwayland in its log.
    const std::string mark = "xserver listening on display ";
    ASSERT_TRUE(WaitUntil([&] {
      return ReadFileBytes(log).find(mark) != std::string::npos ||
             waitpid(weston_, nullptr, WNOHANG) != 0;
    }));
    const std::string text = ReadFileBytes(log);
    const size_t at = text.find(mark);
    ASSERT_NE(at, std::string::npos) << "weston (packages weston, xwayland) did not start:\n"
                                     << text;
    display_ = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
  }
  void TearDown() override { EndGroup(weston_); }

  std::string Dir(const std::string& sub) const { return (dir_.path() / sub).string(); }

  // The launcher as a Wayland session starts it: both displays named, no platform chosen.
  pid_t StartLauncher() {
    return StartGroup(
        {RIVU_LAUNCHER},
        {"HOME=" + dir_.str(), "XDG_CONFIG_HOME=" + Dir("config"), "XDG_STATE_HOME=" + Dir("state"),
         "XDG_DATA_HOME=" + Dir("data"), "XDG_RUNTIME_DIR=" + Dir("run"),
         "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=" + std::string(kSocket),
         "DISPLAY=" + display_, "QT_QPA_PLATFORM", "RIVU_PATCH_HOST=127.0.0.1:9",
         "RIVU_NEWS_HOST=127.0.0.1:9"});
  }

  TempDir dir_;
  pid_t weston_ = -1;
  std::string display_;
};

TEST_F(XwaylandTest, TheWindowRunsThroughXwaylandAndIsFoundByItsCaption) {
  XcbDesktop desktop(display_.c_str());
  ASSERT_TRUE(desktop.Connected()) << display_;
  const pid_t first = StartLauncher();
  ASSERT_GT(first, 0);
  WindowId window = 0;
  const bool shown = WaitUntil([&] {
    window = desktop.FindWindowByTitle(kMainWindowCaption);
    return window != 0 && IsViewable(window, display_.c_str());
  });
  EXPECT_TRUE(shown) << "no launcher window on the Xwayland display " << display_;
  if (shown) {
    // The window may be mapped before its EWMH name is set: the name is waited for.
    const std::string title = QString::fromUtf16(kApplicationTitle).toStdString();
    WaitUntil([&] { return EwmhName(window, display_.c_str()) == title; });
    EXPECT_EQ(EwmhName(window, display_.c_str()), title);
    // A second launcher finds the first by its caption and ends, making no window of its own.
    // (Which window gets the keyboard is the compositor's decision on Wayland, not a program's.)
    const pid_t second = StartLauncher();
    int status = -1;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int launchers = 0;
    for (const TopLevelWindow& w : desktop.TopLevelWindows())
      if (desktop.IcccmName(w.id) == kMainWindowCaption) ++launchers;
    EXPECT_EQ(launchers, 1);
    EXPECT_TRUE(IsViewable(window, display_.c_str()));
  }
  EndGroup(first);
}

}  // namespace
}  // namespace rivu::test
