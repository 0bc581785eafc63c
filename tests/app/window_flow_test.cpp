// The whole flow through the real window against a real patch server: installation from the
// install page, a failed pass, a full check that repairs a file, closing during a pass, and a
// success report whose "version" write fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app_texts.h"
#include "app/game/game_launch.h"
#include "app/game/wine_prefix.h"
#include "app/game/wine_texts.h"
#include "app/status_colors.h"
#ifdef RIVU_HAS_NEWS_PANE
#include "app/news/news_pane.h"
#endif
#include "app/state/launcher_settings.h"
#include "platform/launcher_log.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "widgets/shaped_form.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, PublishedFile> kGame = {
    {"Data\\a.bin", {std::string(70000, 'a'), 3, 1}},
    {"readme.txt", {"plain text\r\n", 2, 0}},
    {"system\\zv.bin", {"marker", 1, 1}},
    {"system\\zv.dll", {std::string(5000, 'z'), 3, 1}},
};

// A game client built for Windows (it starts with "MZ").
const std::string kWindowsClient("MZ\x90\0\3\0", 6);

QString Q(const char16_t* text) {
  return QString::fromUtf16(text);
}

std::string InstalledBytes(const std::string& folder, const std::string& relative) {
  return ReadFileBytes(fs::path(folder) / relative);
}

using WindowFlowTest = WindowTest;

TEST_F(WindowFlowTest, InstallFromTheInstallPage) {
  server_.Publish(kGame);
  TRivu& w = MakeWindow();
  // Install mode, with the proposed folder in the edit and its folder test already run.
  EXPECT_TRUE(w.dname->isVisible());
  EXPECT_TRUE(w.dopen->isVisible());
  EXPECT_TRUE(w.installbtn->isVisible());
  EXPECT_FALSE(w.cbar->isVisible());
  EXPECT_FALSE(w.gbar->isVisible());
  EXPECT_FALSE(w.playbtn->isVisible());
  EXPECT_FALSE(w.checkbtn->isVisible());
  EXPECT_FALSE(w.exitbtn->isVisible());
  // The launcher's folder holds nothing of the game: the proposal is a folder made for it.
  EXPECT_EQ(w.dname->text().toStdString(), Folder("Games/TessaryII").string());
  EXPECT_EQ(w.StatusText(), Q(kGameWillBeDownloadedText));
  EXPECT_EQ(ShownStatusColor(w), kStatusAttentionColor);
  EXPECT_EQ(w.name1->pos(), QPoint(163, 512));

  // The player types the folder and presses the install button.
  w.dname->clear();
  QTest::keyClicks(w.dname, QString::fromStdString(GameFolder()));
  EXPECT_EQ(w.StatusText(), Q(kGameWillBeDownloadedText));
  Click(w.installbtn);
  EXPECT_FALSE(w.installbtn->isVisible());
  EXPECT_TRUE(w.cbar->isVisible());
  EXPECT_TRUE(w.exitbtn->isVisible());
  WaitForPass();

  EXPECT_EQ(w.StatusText(), Q(kUpdateSucceededText));
  EXPECT_EQ(w.name1->pos(), QPoint(135, 495));
  EXPECT_EQ(ShownStatusColor(w), kStatusSuccessColor);
  EXPECT_FALSE(w.reason1->isVisible());
  EXPECT_EQ(w.cbar->Position(), 100);
  EXPECT_EQ(w.gbar->Position(), 100);
  EXPECT_TRUE(w.playbtn->isEnabled());
  EXPECT_TRUE(w.checkbtn->isEnabled());
  EXPECT_TRUE(w.exitbtn->isEnabled());
  EXPECT_EQ(StoredPath(), Widen(GameFolder()));
  EXPECT_EQ(StoredVersion(), 3);
  EXPECT_EQ(InstalledBytes(GameFolder(), "Data/a.bin"), kGame.at("Data\\a.bin").content);
  EXPECT_EQ(InstalledBytes(GameFolder(), "system/zv.bin"), "marker");
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(WindowFlowTest, FailedPassShowsTheFailureWithEmptyBars) {
  server_.Publish(kGame);
  server_.Tamper("Data\\a.bin", "this is not LZMA data at all");
  TRivu& w = MakeWindowInGameFolder();  // straight into an update
  EXPECT_TRUE(w.PassRunning() || w.StatusText() == Q(kUpdateFailedText));
  WaitForPass();

  EXPECT_EQ(w.StatusText(), Q(kUpdateFailedText));
  EXPECT_EQ(ShownStatusColor(w), kStatusFailureColor);
  EXPECT_TRUE(w.reason1->isVisible());
  EXPECT_EQ(w.cbar->Position(), 0);
  EXPECT_EQ(w.gbar->Position(), 0);
  EXPECT_FALSE(w.playbtn->isEnabled());
  EXPECT_TRUE(w.checkbtn->isEnabled());
  EXPECT_TRUE(w.exitbtn->isEnabled());
  EXPECT_TRUE(w.exitbtn->isVisible());
  EXPECT_FALSE(w.dname->isVisible());  // the mode stays
  EXPECT_EQ(StoredVersion(), -1);      // nothing recorded
  EXPECT_EQ(InstallDir, Widen(GameFolder()));
  EXPECT_FALSE(LogText().empty());  // the reason is kept for diagnosis
  // The play button does not react.
  Click(w.playbtn);
  EXPECT_TRUE(messages_.texts.empty());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowFlowTest, FullCheckRepairsADamagedFile) {
  server_.Publish(kGame);
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  ASSERT_EQ(w.StatusText(), Q(kUpdateSucceededText));
  std::ofstream(fs::path(GameFolder()) / "Data/a.bin", std::ios::binary) << "damaged";
  server_.nginx().ClearRequests();

  Click(w.checkbtn);
  EXPECT_FALSE(w.checkbtn->isEnabled());
  EXPECT_FALSE(w.playbtn->isEnabled());
  // The click answers at once.
  EXPECT_EQ(w.StatusText(), Q(kCheckingUpdatesText));
  EXPECT_EQ(w.gbar->Position(), 0);
  WaitForPass();
  // A full check ends with the same words as an update.
  EXPECT_EQ(w.StatusText(), Q(kUpdateSucceededText));
  EXPECT_EQ(ShownStatusColor(w), kStatusSuccessColor);
  EXPECT_EQ(InstalledBytes(GameFolder(), "Data/a.bin"), kGame.at("Data\\a.bin").content);
  EXPECT_EQ(server_.LiveRequests(), (std::vector<std::string>{"update.crc.zip", "Data/a.bin.zip"}));
  EXPECT_TRUE(w.playbtn->isEnabled());
  EXPECT_EQ(StoredVersion(), 3);
}

// Beside "Обновление успешно" the line under the bars says the version and what the pass did,
// one row per kind of pass.
TEST_F(WindowFlowTest, TheResultLineSaysTheVersionAndWhatThePassDid) {
  server_.Publish(kGame);
  TRivu& w = MakeWindowInGameFolder();
  const auto damage = [this] {
    std::ofstream(fs::path(GameFolder()) / "Data/a.bin", std::ios::binary) << "damaged";
  };
  const auto nothing = [] {};
  struct Case {
    const char* what;
    std::function<void()> before;
    bool fullCheck;
    QString result;  // the start of the line: the sizes depend on the compression
  };
  const Case cases[] = {
      {"the first pass installs", nothing, false,
       QStringLiteral("версия 3 · установлено 4 файла (")},
      {"nothing to do", nothing, false, QStringLiteral("версия 3 · обновлений нет")},
      {"a full check repairs", damage, true, QStringLiteral("версия 3 · восстановлен 1 файл (")},
      {"a full check finds all well", nothing, true,
       QStringLiteral("версия 3 · все файлы в порядке")},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {
      c.before();
      if (c.fullCheck)
        Click(w.checkbtn);
      else
        w.startupdate();
    }
    first = false;
    WaitForPass();
    EXPECT_EQ(w.StatusText(), Q(kUpdateSucceededText));
    EXPECT_TRUE(w.result1->isVisible());
    EXPECT_TRUE(w.result1->text().startsWith(c.result)) << w.result1->text().toStdString();
  }
  // A failure says no result.
  server_.Tamper("Data\\a.bin", "this is not LZMA data at all");
  damage();
  Click(w.checkbtn);
  WaitForPass();
  EXPECT_EQ(w.StatusText(), Q(kUpdateFailedText));
  EXPECT_FALSE(w.result1->isVisible());
}

TEST_F(WindowFlowTest, AVersionWriteThatFailsTurnsTheSuccessIntoAFailure) {
  server_.Publish(kGame);
  StorePath(Widen(GameFolder()));
  // The store writes through a temporary file beside it, named after this process; a folder
  // in its place makes every write fail.
  fs::create_directories(
      Folder("config/rivu/.user.reg.rivu-tmp-" + std::to_string(getpid()) + "-new"));
  TRivu& w = MakeWindow(LauncherInGameFolder());
  WaitForPass();
  EXPECT_EQ(w.StatusText(), Q(kUpdateFailedText));
  EXPECT_EQ(w.gbar->Position(), 0);
  EXPECT_FALSE(w.playbtn->isEnabled());
  EXPECT_TRUE(w.checkbtn->isEnabled());
  EXPECT_EQ(StoredVersion(), -1);
}

TEST_F(WindowFlowTest, PlayStartsTheClientAndClosesTheWindow) {
  server_.Publish(WithClient(kGame, "#!/bin/sh\nexit 0\n"));
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  ASSERT_TRUE(w.playbtn->isEnabled());
  Click(w.playbtn);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(WindowFlowTest, PlayWithoutAClientShowsTheStartError) {
  server_.Publish(kGame);
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  Click(w.playbtn);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], QString::fromUtf8(kGameStartErrorText));
  EXPECT_EQ(w.StatusText(), Q(kGameStartFailedText));
  EXPECT_EQ(ShownStatusColor(w), kStatusFailureColor);
  EXPECT_TRUE(w.exitbtn->isEnabled());
  EXPECT_TRUE(w.checkbtn->isEnabled());
  EXPECT_TRUE(w.isVisible());
  // Once the message is closed, play is there to try again; the bars are the pass's again.
  EXPECT_TRUE(w.playbtn->isEnabled());
  EXPECT_EQ(w.gbar->Position(), 100);
  Click(w.playbtn);
  EXPECT_EQ(messages_.texts.size(), 2u);
}

// A Windows client and no wine: the player reads that wine is needed and how to get it,
// nothing starts, and the window stays as after a failed start.
TEST_F(WindowFlowTest, PlayWithAWindowsClientAndNoWineSaysWineIsNeeded) {
  server_.Publish(WithClient(kGame, kWindowsClient));
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  fs::create_directories(Folder("empty-bin"));
  ScopedEnv path("PATH", Folder("empty-bin").string());
  ScopedEnv runner("RIVU_WINE", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", Folder("data").string());
  Click(w.playbtn);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], QString::fromStdString(WineMissingText(TWineRunner{})));
  EXPECT_TRUE(messages_.texts[0].contains("sudo apt install wine"));
  EXPECT_FALSE(fs::exists(Folder("data/rivu")));
  // The status line says that the start failed (not the success of the pass before it).
  EXPECT_EQ(w.StatusText(), Q(kGameStartFailedText));
  EXPECT_EQ(ShownStatusColor(w), kStatusFailureColor);
  // Once wine is installed, play tries again.
  EXPECT_TRUE(w.playbtn->isEnabled());
  EXPECT_TRUE(w.checkbtn->isEnabled());
  EXPECT_TRUE(w.isVisible());
}

// On first use the status line says that wine is being prepared while wineboot runs; then the
// client starts in the new prefix and the launcher closes.
TEST_F(WindowFlowTest, PlayPreparesWineInTheStatusLineThenStartsTheClient) {
  server_.Publish(WithClient(kGame, kWindowsClient));
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  fs::path record = Folder("wine-calls.txt");
  WriteFileBytes(Folder("bin/wine"), "#!/bin/sh\necho \"$WINEPREFIX $*\" >> '" + record.string() +
                                         "'\n[ \"$1\" = wineboot ] && sleep 0.5\nexit 0\n");
  fs::permissions(Folder("bin/wine"), fs::perms::owner_all);
  ScopedEnv path("PATH", Folder("bin").string() + ":/usr/bin:/bin");
  ScopedEnv runner("RIVU_WINE", std::nullopt);
  ScopedEnv prefix("WINEPREFIX", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", Folder("data").string());
  QStringList seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.back() != w.StatusText()) seen.push_back(w.StatusText());
  });
  watch.start(10);
  Click(w.playbtn);
  watch.stop();
  EXPECT_TRUE(seen.contains(QStringLiteral("Подготовка Wine…"))) << seen.join("|").toStdString();
  EXPECT_TRUE(messages_.texts.empty());
  EXPECT_FALSE(w.isVisible());
  std::string ours = Folder("data/rivu/wine").string() + "/" + WinePrefixName(GameFolder());
  EXPECT_EQ(ReadFileBytes(record),
            ours + " wineboot -u\n" + ours + " " + GameFolder() + "/reraduDirozud.exe\n");
}

TEST_F(WindowFlowTest, ProgressTickShowsTheFileAndRoundsHalvesToEven) {
  TRivu& w = MakeWindow();
  const auto t0 = std::chrono::steady_clock::now();
  w.job->SetCurrentFile(u"system\\zv.exe");
  w.job->FilePercent = 98.5f;
  w.job->TotalPercent = 99.5f;
  w.progresstick(t0);
  EXPECT_EQ(w.StatusText(), QStringLiteral("Проверка файла:  zv.exe"));
  EXPECT_EQ(w.name1->pos(), QPoint(135, 495));
  EXPECT_EQ(w.cbar->Position(), 98);
  EXPECT_EQ(w.gbar->Position(), 100);
  w.job->SetCurrentFile(u"system\\");
  w.progresstick(t0 + std::chrono::milliseconds(100));
  EXPECT_EQ(w.StatusText(), Q(kLoadingFileText));
}

// A game of many small files names a new one at every tick: the line changes at most ten
// times a second, while the bars follow every tick.
TEST_F(WindowFlowTest, TheFileNameChangesAtMostTenTimesASecond) {
  TRivu& w = MakeWindow();
  const auto t0 = std::chrono::steady_clock::now();
  int changes = 0;
  QString last;
  for (int tick = 0; tick < 40; ++tick) {  // two seconds of 50 ms ticks
    w.job->SetCurrentFile(u"Data\\f" + std::u16string(1, static_cast<char16_t>(u'A' + tick)));
    w.job->TotalPercent = static_cast<float>(tick);
    w.progresstick(t0 + tick * std::chrono::milliseconds(50));
    EXPECT_EQ(w.gbar->Position(), tick);
    if (w.StatusText() != last) ++changes;
    last = w.StatusText();
  }
  EXPECT_EQ(changes, 20);
  // The start of a pass writes the line: the next tick replaces it at once.
  w.ShowPassStarted();
  w.progresstick(t0 + std::chrono::milliseconds(1960));
  EXPECT_TRUE(w.StatusText().startsWith(Q(kCheckingFileText))) << w.StatusText().toStdString();
}

// A name from the server's manifest is text, never markup: it cannot paint big red letters.
TEST_F(WindowFlowTest, NamesFromTheServerAreShownAsPlainText) {
  TRivu& w = MakeWindow();
  w.job->SetCurrentFile(u"<font color=#ff0000 size=6>FREE GOLD");
  w.progresstick();
  EXPECT_EQ(w.name1->textFormat(), Qt::PlainText);
  EXPECT_TRUE(w.StatusText().contains(QStringLiteral("FREE GOLD")));
  EXPECT_LE(w.name1->sizeHint().height(), 2 * QFontMetrics(w.name1->font()).height());
}

TEST_F(WindowFlowTest, ABrokenSettingsValueFailsTheWindowCreation) {
  {
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKeyPath, true));
    store.WriteInteger(u"path", 5);  // a number where a string belongs
  }
  TRivu& w = MakeWindow();
  EXPECT_TRUE(w.TerminateRequested());
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], Q(kSetupErrorText));
  // What went wrong is not lost: the log and the message's details keep it.
  EXPECT_NE(LogText().find("the window could not be set up"), std::string::npos) << LogText();
  EXPECT_TRUE(messages_.details[0].startsWith(QStringLiteral("the window could not be set up")));
  EXPECT_TRUE(messages_.details[0].endsWith(QString::fromStdString(LauncherLogPath())));
}

TEST_F(WindowFlowTest, TheFormHasItsLayout) {
  TRivu& w = MakeWindow();
  EXPECT_EQ(w.size(), QSize(812, 615));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Rivu"));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.shape->size(), QSize(800, 600));
  EXPECT_TRUE(w.shape->Active());
  EXPECT_EQ(w.Label5->text(), Q(kApplicationTitle));
  EXPECT_EQ(w.Label5->text().at(11), QChar(u'C'));  // the Latin capital C
  EXPECT_EQ(w.ImageButton1->geometry(), QRect(762, 13, 23, 23));
  EXPECT_EQ(w.cbar->geometry(), QRect(41, 515, 408, 11));
  EXPECT_EQ(w.gbar->geometry(), QRect(41, 538, 408, 11));
  EXPECT_EQ(w.cbar->BeginColor(), 11368785u);
  EXPECT_EQ(w.gbar->EndColor(), 16767347u);
  EXPECT_EQ(w.dname->geometry(), QRect(112, 533, 385, 21));
  EXPECT_EQ(w.dopen->geometry(), QRect(496, 532, 23, 22));
  EXPECT_EQ(w.playbtn->geometry(), QRect(683, 480, 110, 105));
  EXPECT_EQ(w.exitbtn->geometry(), QRect(570, 535, 113, 29));
  EXPECT_EQ(w.installbtn->geometry(), QRect(570, 528, 113, 29));
  EXPECT_EQ(w.checkbtn->geometry(), QRect(570, 505, 113, 29));
  // The cut-away border of the skin is outside the window's shape.
  EXPECT_FALSE(w.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(w.mask().contains(QPoint(400, 300)));
  EXPECT_FALSE(w.mask().contains(QPoint(805, 300)));
}

#ifdef RIVU_HAS_NEWS_PANE
// The skin shows where the news page appears until a recognised page has loaded.
TEST_F(WindowFlowTest, TheNewsPaneIsPlacedAndStartsHidden) {
  setenv("RIVU_NEWS_HOST", "127.0.0.1:9", 1);
  TRivu& w = MakeWindow({}, true);
  ASSERT_NE(w.newsbrowser, nullptr);
  EXPECT_EQ(w.newsbrowser->geometry(), QRect(11, 42, 775, 443));
  EXPECT_FALSE(static_cast<TNewsPane*>(w.newsbrowser)->Revealed());
}
#endif

// The window in both modes, taken by scripts/screenshots, not by the suite.
TEST_F(WindowFlowTest, DISABLED_ScreenshotOfBothModes) {
  server_.Publish(kGame);
  TRivu& w = MakeWindow();
  QTest::qWait(50);
  w.grab().save(QString::fromStdString(ScreenshotPath("launcher-install.png")));
  w.dname->setText(QString::fromStdString(GameFolder()));
  Click(w.installbtn);
  WaitForPass();
  w.job->SetCurrentFile(u"system\\zv.dll");
  w.cbar->SetPosition(64);
  w.gbar->SetPosition(37);
  QTest::qWait(50);
  w.grab().save(QString::fromStdString(ScreenshotPath("launcher-update.png")));
  EXPECT_TRUE(fs::exists(ScreenshotPath("launcher-update.png")));
}

}  // namespace
}  // namespace rivu::test
