/*
 * Implements the window test fixture and its helpers. SetUp builds a private home tree and points
 * the XDG folders, HOME and the working folder into it. It then resets the process-wide settings,
 * applies their defaults and aims the patch host at this test's nginx. TearDown destroys the
 * window first, then resets the settings and restores the working folder and HOME. MakeWindow
 * passes the recording seams, the desktop and the package file list to a new TRivu. The store
 * helpers reach the settings key through a TRegistry of their own, separate from the window's.
 */
#include "window_fixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/state/launcher_settings.h"
#include "platform/registry.h"

namespace rivu::test {

// The fixed seed 1 makes the 8 MiB (8 << 20 = 8388608 bytes) of noise identical on every run.
// Random bytes keep it from compressing.
PublishedFile BigBin() {
  std::mt19937 random(1);
  std::string noise(8 << 20, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  return {noise, 1, 0};
}

std::map<std::string, PublishedFile> WithClient(std::map<std::string, PublishedFile> game,
                                                const std::string& client) {
  // An entry already published under the client's name is replaced.
  game["reraduDirozud.exe"] = {client, 1, 0};
  return game;
}

TColor ShownStatusColor(const TRivu& window) {
  const QColor c = window.name1->palette().color(QPalette::WindowText);
  return RGBColor(c.red(), c.green(), c.blue());
}

void Click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

std::string ScreenshotPath(const std::string& name) {
  const char* dir = std::getenv("RIVU_SCREENSHOT_DIR");
  // An empty RIVU_SCREENSHOT_DIR counts as unset.
  return std::string(dir && *dir ? dir : RIVU_BINARY_DIR) + "/" + name;
}

void WindowTest::SetUp() {
  namespace fs = std::filesystem;
  for (const char* sub :
       {"config", "state", "data", "run", "cwd", "games", "elsewhere", "launcher"})
    fs::create_directories(home_.path() / sub);
  // The runtime folder is limited to the owner (0700), the access mode XDG requires of it.
  fs::permissions(home_.path() / "run", fs::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home_.path() / "state").c_str(), 1);
  setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);  // the launcher's menu entry
  setenv("XDG_RUNTIME_DIR", (home_.path() / "run").c_str(), 1);
  // HOME is saved only when it is set, so that TearDown can put it back.
  if (const char* home = getenv("HOME")) savedHome_ = home;
  setenv("HOME", home_.path().c_str(), 1);
  savedCwd_ = fs::current_path().string();
  // Anything written relative to the working folder lands in "cwd", which tests check stays empty.
  fs::current_path(home_.path() / "cwd");
  ResetSettings();
  SetDefaultSettings();
  // PatchHost is set after SetDefaultSettings, so the defaults cannot overwrite it.
  PatchHost = Widen(server_.nginx().host());
  Settings = std::make_unique<TRegistry>();
}

void WindowTest::TearDown() {
  // The window goes before the settings it was made with are reset.
  window_.reset();
  ResetSettings();
  std::filesystem::current_path(savedCwd_);
  setenv("HOME", savedHome_.c_str(), 1);
}

TRivu& WindowTest::MakeWindow(std::string launcherPath, bool newsPane) {
  if (launcherPath.empty()) launcherPath = (home_.path() / "elsewhere/TessaryII.exe").string();
  TRivuServices services;
  services.messages = &messages_;
  services.folders = &folders_;
  services.launcherPath = launcherPath;
  services.newsPane = newsPane;
  services.desktop = &desktop_;
  services.packageFileList = packageFileList_;
  window_ = std::make_unique<TRivu>(services);
  window_->show();
  return *window_;
}

TRivu& WindowTest::MakeWindowInGameFolder(bool newsPane) {
  // The folder is recorded before the window is made, so the new window finds it.
  StorePath(Widen(GameFolder()));
  return MakeWindow(LauncherInGameFolder(), newsPane);
}

void WindowTest::WaitForPass() {
  // A failed ASSERT here ends only this helper, not the calling test body.
  ASSERT_TRUE(WaitUntil([this] { return !window_->PassRunning(); })) << "the pass did not end";
}

std::u16string WindowTest::StoredPath() const {
  TRegistry store;
  // The key is opened without creating it; a missing key reads as an empty path.
  if (!store.OpenKey(SettingsKeyPath, false)) return {};
  return store.ReadString(u"path");
}

int32_t WindowTest::StoredVersion() const {
  TRegistry store;
  // -1 also covers a key that exists without a "version" value.
  if (!store.OpenKey(SettingsKeyPath, false) || !store.ValueExists(u"version")) return -1;
  return store.ReadInteger(u"version");
}

void WindowTest::StorePath(const std::u16string& value) const {
  TRegistry store;
  // Opening with true creates the key when it is missing.
  ASSERT_TRUE(store.OpenKey(SettingsKeyPath, true));
  store.WriteString(u"path", value);
}

}  // namespace rivu::test
