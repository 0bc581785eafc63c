#pragma once
// Surroundings of one window test: temporary settings, state, runtime and home folders (the
// real user's are never touched), a current folder of its own, the process-wide settings pointed at
// a real patch server, and helpers to make the real window and drive it.
#include <gtest/gtest.h>

#include <QPoint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/rivu_window.h"
#include "platform/desktop/xcb_desktop.h"
#include "support/patch_server.h"
#include "support/qt_test_support.h"
#include "support/temp_dir.h"
#include "test_seams.h"

namespace rivu::test {

// What nginx is told so that big.bin trickles out (64 KB a second), and a big.bin of 8 MiB that
// does not compress: a pass that downloads it is still running when the test acts.
inline constexpr char kSlowBigBin[] = "location /zv/live/big.bin { limit_rate 64k; }\n";
PublishedFile BigBin();

// `game` with the game client (the file the play button starts) of content `client`.
std::map<std::string, PublishedFile> WithClient(std::map<std::string, PublishedFile> game,
                                                const std::string& client);

// The colour the window's status line is drawn in now (its label's text colour).
TColor ShownStatusColor(const TRivu& window);

// A left click in the middle of `widget`.
void Click(QWidget* widget);

// Where a picture named `name` is saved: in RIVU_SCREENSHOT_DIR (an absolute folder, set by
// scripts/screenshots), else in the tests' build folder.
std::string ScreenshotPath(const std::string& name);

class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(const std::string& serverConfig = "") : server_(serverConfig) {}
  void SetUp() override;
  void TearDown() override;

  // Makes the window as the launcher does. `launcherPath`: the running launcher's full path
  // (default: a folder that is not the installation folder).
  TRivu& MakeWindow(std::string launcherPath = {}, bool newsPane = false);
  // Makes the window of the launcher of an installed game: the settings hold the game folder
  // and the launcher runs from it, so the window goes straight into an update pass.
  TRivu& MakeWindowInGameFolder(bool newsPane = false);
  // Waits for the pass the window runs to end.
  void WaitForPass();
  void DestroyWindow() { window_.reset(); }

  // The settings values, read through a store of their own.
  std::u16string StoredPath() const;
  int32_t StoredVersion() const;  // -1 when absent
  void StorePath(const std::u16string& value) const;

  std::filesystem::path Folder(const std::string& name) const { return home_.path() / name; }
  std::string GameFolder() const { return (home_.path() / "games" / "TessaryII").string(); }
  std::string LauncherInGameFolder() const { return GameFolder() + "/TessaryII.exe"; }
  std::string CurrentFolder() const { return (home_.path() / "cwd").string(); }
  std::string LogText() const { return ReadFileBytes(home_.path() / "state/rivu/launcher.log"); }

  TempDir home_;
  PatchServer server_;
  RecordingMessageBoxes messages_;
  ScriptedFolderDialog folders_;
  XcbDesktop desktop_;
  std::unique_ptr<TRivu> window_;
  // Where the windows made take the list of the launcher package's files from
  // (package_files.h).
  std::string packageFileList_ = kAskPackageManager;

 private:
  std::string savedCwd_;
  std::string savedHome_;
};

}  // namespace rivu::test
