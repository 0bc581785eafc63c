// Where the launcher lives, with the real window: a launcher started from a download folder
// copies itself into the installation it records and writes a menu entry for the copy, whose
// start then goes straight to the update; a packaged launcher (in a system folder) copies
// nothing and belongs to the recorded installation.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <filesystem>

#include "app/state/launcher_settings.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

class SelfCopyTest : public WindowTest {
 protected:
  // Whether the window went straight into an update (and lets that pass end).
  bool StartedAnUpdate(TRivu& w) {
    const bool update = (w.PassRunning() || w.cbar->isVisible()) && !w.dname->isVisible();
    if (w.PassRunning()) WaitForPass();
    return update;
  }
};

TEST_F(SelfCopyTest, ALauncherFromADownloadFolderCopiesItselfAndTheMenuStartsTheCopy) {
  server_.Publish({{"system\\zv.bin", {"marker", 1, 1}}});
  const fs::path downloaded = Folder("Downloads/TessaryII.exe");
  fs::create_directories(downloaded.parent_path());
  fs::copy_file(RIVU_LAUNCHER, downloaded);

  TRivu& w = MakeWindow(downloaded.string());
  ASSERT_TRUE(w.dname->isVisible());  // nothing recorded: the install page
  folders_.choice = Folder("games").string();
  w.dopen->click();
  ASSERT_EQ(w.dname->text().toStdString(), GameFolder());
  Click(w.installbtn);
  WaitForPass();
  EXPECT_EQ(StoredPath(), Widen(GameFolder()));

  // The copy: the whole program, executable, under the manifest's name of the launcher.
  const fs::path copy = LauncherInGameFolder();
  ASSERT_TRUE(fs::is_regular_file(copy));
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(downloaded));
  EXPECT_EQ(FileMode(copy), 0755u);
  const ToolResult version = RunTool({copy.string(), "--version"});
  EXPECT_EQ(version.exitCode, 0) << version.output;

  // The per-user menu entry starts the copy in the installation.
  const std::string entry = ReadFileBytes(Folder("data/applications/ru.tessary2.launcher.desktop"));
  EXPECT_NE(entry.find("\nExec=\"" + copy.string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nPath=" + GameFolder() + "\n"), std::string::npos) << entry;
  const ToolResult valid =
      RunTool({"desktop-file-validate", Folder("data/applications/ru.tessary2.launcher.desktop")});
  EXPECT_TRUE(valid.exitCode == 0 && valid.output.empty()) << valid.output;

  // Its icon lies in the user's part of the hicolor theme, in every size, and the entry names
  // the largest.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string pixels = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = Folder("data/icons/hicolor/" + pixels + "/apps/ru.tessary2.launcher.png");
    EXPECT_EQ(QImage(QString::fromStdString(icon.string())).size(), QSize(size, size)) << icon;
  }
  EXPECT_NE(entry.find("\nIcon=" +
                       Folder("data/icons/hicolor/256x256/apps/ru.tessary2.launcher.png").string() +
                       "\n"),
            std::string::npos)
      << entry;

  // The next start, of the copy from the menu, goes straight to the update.
  DestroyWindow();
  EXPECT_TRUE(StartedAnUpdate(MakeWindow(copy.string())));
  // And the downloaded launcher, started again, still shows the install page.
  DestroyWindow();
  EXPECT_FALSE(StartedAnUpdate(MakeWindow(downloaded.string())));
}

// "~/..." and a relative folder name the folder below the home folder: the game, the record,
// the launcher's copy and its menu entry all go there, and nothing to the working folder.
TEST_F(SelfCopyTest, ATypedHomeOrRelativeFolderIsInstalledAndRecordedAbsolute) {
  server_.Publish({{"system\\zv.bin", {"marker", 1, 1}}});
  const fs::path downloaded = Folder("Downloads/TessaryII.exe");
  fs::create_directories(downloaded.parent_path());
  fs::copy_file(RIVU_LAUNCHER, downloaded);
  for (const char* typed : {"~/games/TessaryII", "games/TessaryII/"}) {
    SCOPED_TRACE(typed);
    fs::remove_all(Folder("games"));
    fs::remove_all(Folder("data"));
    fs::remove(Folder("config/rivu/user.reg"));
    TRivu& w = MakeWindow(downloaded.string());
    w.dname->setText(QString::fromUtf8(typed));
    Click(w.installbtn);
    WaitForPass();
    EXPECT_EQ(StoredPath(), Widen(GameFolder()));
    EXPECT_EQ(w.dname->text().toStdString(), GameFolder());
    EXPECT_TRUE(fs::is_regular_file(fs::path(GameFolder()) / "system/zv.bin"));
    EXPECT_TRUE(fs::is_regular_file(LauncherInGameFolder()));
    const std::string entry =
        ReadFileBytes(Folder("data/applications/ru.tessary2.launcher.desktop"));
    EXPECT_NE(entry.find("\nExec=\"" + LauncherInGameFolder() + "\"\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=" + GameFolder() + "\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_empty(CurrentFolder()));
    DestroyWindow();
  }
}

// A launcher its package installed: the package's file list names it.
TEST_F(SelfCopyTest, APackagedLauncherCopiesNothingAndBelongsToTheRecordedInstallation) {
  server_.Publish({{"system\\zv.bin", {"marker", 1, 1}}});
  const std::string packaged = home_.Write("usr/bin/tessary2-launcher", "program").string();
  packageFileList_ = home_.Write("rivu.list", "/usr/bin\n" + packaged + "\n").string();

  TRivu& w = MakeWindow(packaged);
  ASSERT_TRUE(w.dname->isVisible());  // nothing recorded yet: the install page
  w.dname->setText(QString::fromStdString(GameFolder()));
  Click(w.installbtn);
  WaitForPass();
  EXPECT_EQ(StoredPath(), Widen(GameFolder()));
  EXPECT_TRUE(fs::is_regular_file(fs::path(GameFolder()) / "system/zv.bin"));
  EXPECT_FALSE(fs::exists(LauncherInGameFolder()));
  EXPECT_FALSE(fs::exists(Folder("data/applications")));
  EXPECT_FALSE(fs::exists(Folder("data/icons")));

  // Every later start of the packaged launcher goes straight to the update of that folder.
  DestroyWindow();
  TRivu& again = MakeWindow(packaged);
  EXPECT_TRUE(StartedAnUpdate(again));
  EXPECT_EQ(InstallDir, Widen(GameFolder()));
}

}  // namespace
}  // namespace rivu::test
