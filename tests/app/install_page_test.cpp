// The start decision made by the real window, and the folder button's path rules with the
// folder dialog answering from the test.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/app_texts.h"
#include "app/state/launcher_settings.h"
#include "app/status_colors.h"
#include "platform/registry.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

QString Q(const char16_t* text) {
  return QString::fromUtf16(text);
}

using InstallPageTest = WindowTest;

TEST_F(InstallPageTest, StartDecision) {
  server_.Publish({{"system\\zv.bin", {"marker", 1, 1}}});
  const std::string game = GameFolder();
  const std::string other = Folder("other").string();
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // "path"; nullopt: no settings at all
    bool update;                        // straight into an update
    std::string edit;                   // the folder edit in install mode
  };
  const Case cases[] = {
      {"the same letters in another case: another folder", UpperAscii(game), false,
       UpperAscii(game)},
      {"equal with leading spaces", "   " + game, true, ""},
      {"equal with trailing spaces", game + "  ", false, game},
      {"another folder", other, false, other},
      {"a folder of blanks only: shown trimmed, empty", "    ", false, ""},
      // The launcher's folder holds the game the cases above installed: it is proposed.
      {"no settings", std::nullopt, false, GameFolder()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Folder("config/rivu/user.reg"));
    if (c.stored) StorePath(Widen(*c.stored));
    TRivu& w = MakeWindow(LauncherInGameFolder());
    EXPECT_EQ(w.PassRunning() || w.cbar->isVisible(), c.update);
    EXPECT_EQ(w.dname->isVisible(), !c.update);
    if (c.update) {
      EXPECT_EQ(InstallDir, Trim(Widen(*c.stored)));
      WaitForPass();
    } else {
      EXPECT_EQ(w.dname->text().toStdString(), c.edit);
      EXPECT_EQ(w.name1->pos(), QPoint(163, 512));
      EXPECT_EQ(InstallDir, Widen(c.edit));
    }
    DestroyWindow();
  }
}

// With no settings the edit proposes the launcher's folder when it already holds the game, else
// Games/TessaryII in the home folder, made when the player confirms it; never the download
// folder the launcher was saved to, nor the home folder.
TEST_F(InstallPageTest, TheFirstFolderProposal) {
  server_.Publish({{"system\\zv.bin", {"marker", 1, 1}}});
  const fs::path own = Folder("apps/tessary");
  const fs::path shared = Folder("Downloads");
  const fs::path alone = Folder("Загрузки");
  for (const fs::path& f : {own, shared, alone}) {
    fs::create_directories(f);
    std::ofstream(f / "TessaryII.exe") << "launcher";
  }
  fs::create_directories(own / "system");
  std::ofstream(own / "system/zv.bin") << "marker";
  std::ofstream(shared / "letter.txt") << "the player's own";
  std::ofstream(home_.path() / "TessaryII.exe") << "launcher";
  const std::string games = Folder("Games/TessaryII").string();
  struct Case {
    const char* what;
    fs::path launcher;
    std::string proposal;
  };
  const Case cases[] = {
      {"a folder that holds the game", own / "TessaryII.exe", own.string()},
      {"beside the player's files", shared / "TessaryII.exe", games},
      {"alone in the download folder", alone / "TessaryII.exe", games},
      {"in the home folder", home_.path() / "TessaryII.exe", games},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRivu& w = MakeWindow(c.launcher.string());
    EXPECT_EQ(w.dname->text().toStdString(), c.proposal);
    EXPECT_NE(fs::path(w.dname->text().toStdString()), home_.path());
    DestroyWindow();
  }
  // "Далее" on the proposal makes the folder and installs there.
  EXPECT_FALSE(fs::exists(Folder("Games")));
  TRivu& w = MakeWindow((shared / "TessaryII.exe").string());
  Click(w.installbtn);
  EXPECT_TRUE(fs::is_directory(Folder("Games")));
  WaitForPass();
  EXPECT_TRUE(fs::is_regular_file(Folder("Games/TessaryII/system/zv.bin")));
  EXPECT_EQ(StoredPath(), Widen(games));
}

TEST_F(InstallPageTest, FolderButtonPathRules) {
  const fs::path root = Folder("drive");
  fs::create_directories(root / "Games/system");
  std::ofstream(root / "Games/system/zv.bin") << "marker";
  struct Case {
    const char* what;
    std::string chosen;
    std::string result;  // the folder edit afterwards
    bool holdsGame;
  };
  const Case cases[] = {
      {"a folder holding the game stays", (root / "Games").string(), (root / "Games").string(),
       true},
      {"a new folder gains TessaryII", (root / "New").string(), (root / "New/TessaryII").string(),
       false},
      {"Bali stays as chosen", (root / "Apps/Bali").string(), (root / "Apps/Bali").string(), false},
      {"BALI gains TessaryII", (root / "BALI").string(), (root / "BALI/TessaryII").string(), false},
  };
  TRivu& w = MakeWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.dname->setText(QString::fromStdString((root / "start/TessaryII").string()));
    folders_.choice = c.chosen;
    Click(w.dopen);
    EXPECT_EQ(folders_.openedOn, (root / "start/").string());
    EXPECT_EQ(folders_.title, kFolderDialogTitle);
    EXPECT_EQ(w.dname->text().toStdString(), c.result);
    EXPECT_TRUE(fs::is_directory(c.result));
    EXPECT_EQ(w.StatusText(), Q(c.holdsGame ? kGameWillBeUpdatedText : kGameWillBeDownloadedText));
    EXPECT_EQ(ShownStatusColor(w), c.holdsGame ? kStatusTextColor : kStatusAttentionColor);
  }
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(InstallPageTest, FolderButtonChangesNothingForARootOrACancel) {
  TRivu& w = MakeWindow();
  const QString before = QStringLiteral("C:\\Games\\TessaryII\\\\");
  w.dname->setText(before);
  for (std::optional<std::string> choice :
       {std::optional<std::string>("/"), std::optional<std::string>("C:\\"),
        std::optional<std::string>()}) {
    folders_.choice = choice;
    Click(w.dopen);
    EXPECT_EQ(folders_.openedOn, "C:\\Games\\");  // the parent of the folder in the edit
    EXPECT_EQ(w.dname->text(), before);
  }
}

// A folder typed from the home folder opens the dialog on its parent there.
TEST_F(InstallPageTest, FolderButtonOpensOnAFolderTypedFromTheHomeFolder) {
  TRivu& w = MakeWindow();
  w.dname->setText(QStringLiteral("~/games/TessaryII"));
  folders_.choice.reset();
  Click(w.dopen);
  EXPECT_EQ(folders_.openedOn, (home_.path() / "games").string() + "/");
  EXPECT_EQ(w.dname->text(), QStringLiteral("~/games/TessaryII"));
}

TEST_F(InstallPageTest, AFolderThatCannotBeCreatedIsReportedAndStillTaken) {
  TRivu& w = MakeWindow();
  TempDir blocker;
  std::ofstream(blocker.path() / "file") << "a file where a folder should go";
  const std::string chosen = (blocker.path() / "file/Games").string();
  folders_.choice = chosen;
  Click(w.dopen);
  const std::string result = chosen + "/TessaryII";
  const QString message = Q(kCannotCreateFolderText) + QString::fromStdString(result) +
                          QStringLiteral("\nНа этом пути лежит файл, а не папка.");
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], message);
  EXPECT_EQ(w.dname->text().toStdString(), result);
  // The install button says so again and keeps the install page for another folder.
  Click(w.installbtn);
  EXPECT_TRUE(w.dname->isVisible());
  EXPECT_TRUE(w.installbtn->isVisible());
  EXPECT_FALSE(w.PassRunning());
  ASSERT_EQ(messages_.texts.size(), 2u);
  EXPECT_EQ(messages_.texts[1], message);
}

// A typed folder that cannot be made is no silent dead button: the message names the folder
// and the reason, nothing is recorded, no pass starts and the page stays.
TEST_F(InstallPageTest, TheInstallButtonReportsAFolderThatCannotBeMade) {
  TempDir blocker;
  std::ofstream(blocker.path() / "file") << "a file where a folder should go";
  struct Case {
    const char* what;
    std::string typed;
    const char* reason;
  };
  const Case cases[] = {
      {"a file in the way", (blocker.path() / "file/TessaryII").string(),
       "На этом пути лежит файл, а не папка."},
      {"a place that takes no folders", "/proc/rivu-install-test/TessaryII",
       "В этом месте нельзя создавать папки."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.texts.clear();
    TRivu& w = MakeWindow();
    w.dname->setText(QString::fromStdString(c.typed));
    Click(w.installbtn);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], Q(kCannotCreateFolderText) + QString::fromStdString(c.typed) +
                                      QLatin1Char('\n') + QString::fromUtf8(c.reason));
    EXPECT_TRUE(w.dname->isVisible());
    EXPECT_TRUE(w.installbtn->isVisible());
    EXPECT_FALSE(w.PassRunning());
    EXPECT_EQ(w.dname->text().toStdString(), c.typed);
    EXPECT_EQ(StoredPath(), u"");
    EXPECT_NE(LogText().find("cannot create the installation folder \"" + c.typed),
              std::string::npos)
        << LogText();
    DestroyWindow();
  }
}

TEST_F(InstallPageTest, InstallingIntoAnotherFolderRecordsItAndResetsTheVersion) {
  server_.Publish({{"system\\zv.bin", {"marker", 4, 1}}});
  {
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKeyPath, true));
    store.WriteString(u"path", Widen(Folder("old").string()));
    store.WriteInteger(u"version", 9);
  }
  TRivu& w = MakeWindow();
  // The page's own question to the server (the size to download) is no part of the pass.
  ASSERT_TRUE(WaitUntil([&] { return w.size1->text().startsWith(QStringLiteral("Загрузка")); }));
  server_.nginx().ClearRequests();
  w.dname->setText(QString::fromStdString(GameFolder()));
  Click(w.installbtn);
  // Recorded before the pass starts: the pass itself reads "version" 0 and checks every file.
  WaitForPass();
  EXPECT_EQ(server_.LiveRequests(),
            (std::vector<std::string>{"update.crc.zip", "system/zv.bin.zip"}));
  EXPECT_EQ(StoredPath(), Widen(GameFolder()));
  EXPECT_EQ(StoredVersion(), 4);
}

// Beside its fixed sentence the install page says what the game downloads, once the server
// has answered, and the space free where the folder is; for a folder that holds the game only
// the free space (its download is known once its files are compared). After "Далее" the line
// goes.
TEST_F(InstallPageTest, ThePageSaysTheSizeToDownloadAndTheFreeSpace) {
  const std::string content(300000, 'x');  // compresses to a few hundred bytes
  server_.Publish({{"system\\zv.bin", {"marker", 4, 1}}, {"Data\\a.bin", {content, 4, 1}}});
  uint64_t zipped = 0;
  for (const char* name : {"system/zv.bin.zip", "Data/a.bin.zip"})
    zipped += fs::file_size(server_.nginx().root() / "zv/live" / name);
  fs::create_directories(Folder("installed/system"));
  std::ofstream(Folder("installed/system/zv.bin")) << "marker";
  TRivu& w = MakeWindow();
  const QRegularExpression free(QStringLiteral("\\d+(,\\d)? (Б|КБ|МБ|ГБ|ТБ)$"));
  struct Case {
    const char* what;
    std::string folder;
    const char16_t* status;
    QString sizes;  // the start of the line; the free space follows
  };
  const Case cases[] = {
      {"a new folder", Folder("new").string(), kGameWillBeDownloadedText,
       QStringLiteral("Загрузка: %1 Б · свободно ").arg(zipped)},
      {"a folder holding the game", Folder("installed").string(), kGameWillBeUpdatedText,
       QStringLiteral("Свободно: ")},
  };
  ASSERT_TRUE(WaitUntil([&] { return w.size1->text().startsWith(QStringLiteral("Загрузка")); }))
      << w.size1->text().toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.dname->setText(QString::fromStdString(c.folder));
    EXPECT_EQ(w.StatusText(), Q(c.status));
    EXPECT_TRUE(w.size1->isVisible());
    EXPECT_TRUE(w.size1->text().startsWith(c.sizes)) << w.size1->text().toStdString();
    EXPECT_TRUE(w.size1->text().contains(free)) << w.size1->text().toStdString();
  }
  w.dname->setText(QString::fromStdString(Folder("new").string()));
  Click(w.installbtn);
  EXPECT_FALSE(w.size1->isVisible());
  WaitForPass();
}

// Blanks typed before or after the folder are no part of it: the game goes into the folder
// itself, and its version is recorded for it.
TEST_F(InstallPageTest, AFolderTypedWithBlanksRecordsItsVersion) {
  server_.Publish({{"system\\zv.bin", {"marker", 4, 1}}});
  TRivu& w = MakeWindow();
  w.dname->setText(QString::fromStdString("  " + GameFolder() + " \t "));
  Click(w.installbtn);
  WaitForPass();
  EXPECT_TRUE(w.StatusText() == Q(kUpdateSucceededText)) << LogText();
  EXPECT_EQ(StoredPath(), Widen(GameFolder()));
  EXPECT_EQ(StoredVersion(), 4);
  EXPECT_EQ(ReadFileBytes(fs::path(GameFolder()) / "system/zv.bin"), "marker");
}

}  // namespace
}  // namespace rivu::test
