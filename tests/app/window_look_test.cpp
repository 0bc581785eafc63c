// The window as a player sees it, read back from its pixels: every status text stays left of
// the panel's divider (with the longest texts, at the scale the program runs at), a failure
// shows a reason line, the window lies on the screen, Enter and Esc act, the title, status
// line and bars drag the window, the taskbar shows the application's title while launchers
// still find "Rivu", and Qt's own texts are Russian.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/app_texts.h"
#include "app/failure_text.h"
#include "app/russian_translations.h"
#include "app/state/launcher_settings.h"
#include "app/status_colors.h"
#include "app/status_line.h"
#include "platform/launcher_log.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "window_fixture.h"
#include "x_window.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

// The divider line of the skin's lower panel.
constexpr int kDividerColumn = 540;

const std::map<std::string, PublishedFile> kGame = {
    {"Data\\a.bin", {std::string(70000, 'a'), 3, 1}},
    {"system\\zv.bin", {"marker", 1, 1}},
};

const char16_t kLongFile[] =
    u"Data\\Карты\\Очень длинное название карты северного леса для проверки строки "
    u"(версия 2).map";

QString Q(const char16_t* text) {
  return QString::fromUtf16(text);
}

bool HasCyrillic(const QString& text) {
  return text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")));
}

// The window's rectangle `area` (window pixels) in the device pixels of `shot`.
QRect DeviceRect(const QImage& shot, const QRect& area) {
  const qreal r = shot.devicePixelRatio();
  const int left = static_cast<int>(std::floor(area.left() * r));
  const int top = static_cast<int>(std::floor(area.top() * r));
  const int right = static_cast<int>(std::ceil((area.right() + 1) * r));
  const int bottom = static_cast<int>(std::ceil((area.bottom() + 1) * r));
  return QRect(left, top, right - left, bottom - top).intersected(shot.rect());
}

// How many pixels of `area` differ between two shots of the window.
int Differences(const QImage& a, const QImage& b, const QRect& area) {
  const QRect d = DeviceRect(a, area);
  int count = 0;
  for (int y = d.top(); y <= d.bottom(); ++y)
    for (int x = d.left(); x <= d.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++count;
  return count;
}

// How many pixels of `area` are clearly red (a failure's text).
int RedPixels(const QImage& shot, const QRect& area) {
  const QRect d = DeviceRect(shot, area);
  int count = 0;
  for (int y = d.top(); y <= d.bottom(); ++y)
    for (int x = d.left(); x <= d.right(); ++x) {
      QColor c = shot.pixelColor(x, y);
      if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++count;
    }
  return count;
}

QImage Shot(QWidget& w) {
  QCoreApplication::processEvents();
  return w.grab().toImage();
}

// A shot of the window as it is, and one with both status lines hidden.
struct Shots {
  QImage shown;
  QImage bare;
};

Shots ShotsOf(TRivu& w) {
  Shots s;
  s.shown = Shot(w);
  const bool reason = w.reason1->isVisible();
  w.name1->hide();
  w.reason1->hide();
  s.bare = Shot(w);
  w.name1->show();
  w.reason1->setVisible(reason);
  return s;
}

void SaveShot(TRivu& w, const char* name) {
  Shot(w).save(QString::fromStdString(ScreenshotPath(name)));
}

using WindowLookTest = WindowTest;

TEST_F(WindowLookTest, StatusTextsStayLeftOfTheDivider) {
  const fs::path holding = Folder("holding");
  fs::create_directories(holding / "system");
  std::ofstream(holding / "system/zv.bin") << "marker";
  struct Case {
    const char* what;
    std::function<void(TRivu&)> show;
  };
  const Case cases[] = {
      {"install page, the game will be downloaded",
       [&](TRivu& w) { w.dname->setText(QString::fromStdString(Folder("empty").string())); }},
      {"install page, the game will be updated",
       [&](TRivu& w) { w.dname->setText(QString::fromStdString(holding.string())); }},
      {"a long file name",
       [](TRivu& w) {
         w.job->SetCurrentFile(kLongFile);
         w.progresstick();
       }},
      {"a failure with its reason",
       [](TRivu& w) {
         w.ShowFailure({false, FailureKind::kRollback, "the server offers version 2 of 3", 0});
       }},
      {"a pass that succeeded", [](TRivu& w) { w.ShowSuccess(); }},
      {"a pass that starts", [](TRivu& w) { w.ShowPassStarted(); }},
  };
  TRivu& w = MakeWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.show(w);
    EXPECT_LE(w.name1->geometry().right(), kStatusRightLimit);
    const Shots s = ShotsOf(w);
    // The text is there...
    const QRect line = w.name1->geometry();
    EXPECT_GT(Differences(s.shown, s.bare, QRect(line.left(), line.top(), 60, line.height())), 0);
    // ...and nothing of it reaches the divider or what lies right of it.
    const QRect divider(kStatusRightLimit, 488, kDividerColumn + 4 - kStatusRightLimit, 100);
    EXPECT_EQ(Differences(s.shown, s.bare, divider), 0);
  }
}

TEST_F(WindowLookTest, ALongNameIsShortenedInTheMiddleWithTheWholeTextAsTooltip) {
  TRivu& w = MakeWindow();
  const auto t0 = std::chrono::steady_clock::now();
  w.job->SetCurrentFile(kLongFile);
  w.progresstick(t0);
  const QString whole = QStringLiteral("Проверка файла:  ") +
                        Q(kLongFile).mid(static_cast<int>(Q(kLongFile).lastIndexOf(u'\\')) + 1);
  EXPECT_TRUE(w.StatusText().startsWith(Q(kCheckingFileText)));
  EXPECT_TRUE(w.StatusText().contains(QChar(0x2026)));
  EXPECT_TRUE(w.StatusText().endsWith(QStringLiteral("2).map")));
  EXPECT_EQ(w.name1->toolTip(), whole);
  // A short name stands as it is, without a tooltip.
  w.job->SetCurrentFile(u"system\\zv.dll");
  w.progresstick(t0 + std::chrono::milliseconds(100));
  EXPECT_EQ(w.StatusText(), QStringLiteral("Проверка файла:  zv.dll"));
  EXPECT_TRUE(w.name1->toolTip().isEmpty());
}

TEST_F(WindowLookTest, AFailedPassShowsAReasonLineAndARetryAnswersAtOnce) {
  server_.Publish(kGame);
  server_.Tamper("Data\\a.bin", "this is not LZMA data at all");
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  ASSERT_EQ(w.StatusText(), Q(kUpdateFailedText));
  ASSERT_TRUE(w.reason1->isVisible());
  EXPECT_FALSE(w.reason1->text().isEmpty());
  EXPECT_TRUE(HasCyrillic(w.reason1->text()));
  EXPECT_LE(w.reason1->geometry().right(), kStatusRightLimit);
  EXPECT_TRUE(w.reason1->toolTip().contains(QString::fromStdString(LauncherLogPath())));
  // Read back from the pixels: the reason line is drawn, in red, and so is the status line.
  const Shots s = ShotsOf(w);
  const QRect reason(w.reason1->x(), w.reason1->y(), 200, w.reason1->height());
  EXPECT_GT(Differences(s.shown, s.bare, reason), 0);
  EXPECT_GT(RedPixels(s.shown, reason), 20);
  EXPECT_GT(RedPixels(s.shown, w.name1->geometry()), 20);
  EXPECT_EQ(RedPixels(s.bare, reason), 0);

  // Retrying: the click answers before the pass has done anything.
  Click(w.checkbtn);
  EXPECT_EQ(w.StatusText(), Q(kCheckingUpdatesText));
  EXPECT_EQ(ShownStatusColor(w), kStatusTextColor);
  EXPECT_FALSE(w.reason1->isVisible());
  WaitForPass();
  EXPECT_TRUE(w.reason1->isVisible());
}

// Each cause of a failed pass reads differently under the failure text.
TEST_F(WindowLookTest, FailuresSayTheirCause) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    FailureKind kind;
  };
  const Case cases[] = {
      {"server unreachable", [] { PatchHost = u"127.0.0.1:9"; }, FailureKind::kServerUnreachable},
      {"manifest missing on the server",
       [this] { fs::remove(server_.nginx().root() / "zv/live/update.crc.zip"); },
       FailureKind::kNotOnServer},
      {"file missing on the server",
       [this] { fs::remove(server_.nginx().root() / "zv/live/Data/a.bin.zip"); },
       FailureKind::kNotOnServer},
      {"damaged file", [this] { server_.Tamper("Data\\a.bin", "this is not LZMA data at all"); },
       FailureKind::kBadData},
  };
  std::set<QString> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Publish(kGame);
    PatchHost = Widen(server_.nginx().host());
    fs::remove_all(GameFolder());
    c.arrange();
    TRivu& w = MakeWindowInGameFolder();
    WaitForPass();
    EXPECT_EQ(w.StatusText(), Q(kUpdateFailedText));
    EXPECT_TRUE(w.reason1->isVisible());
    EXPECT_EQ(w.reason1->text(), FailureReasonLine(c.kind));
    EXPECT_TRUE(w.reason1->toolTip().contains(QString::fromStdString(LauncherLogPath())));
    EXPECT_GT(w.reason1->toolTip().count(QLatin1Char('\n')), 0);  // the whole reason first
    lines.insert(w.reason1->text());
    DestroyWindow();
  }
  EXPECT_EQ(lines.size(), 3u);
}

TEST_F(WindowLookTest, TheWindowLiesOnTheScreen) {
  TRivu& w = MakeWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect available = w.screen()->availableGeometry();
  const QRect frame(w.pos(), w.size());
  EXPECT_TRUE(available.contains(frame)) << available.width() << "x" << available.height();
  // The close cross and the play button are on the screen as drawn in the window.
  const QPixmap screen = w.screen()->grabWindow(0);
  const QImage onScreen = screen.toImage();
  const QImage own = Shot(w);
  for (QWidget* control :
       {static_cast<QWidget*>(w.ImageButton1), static_cast<QWidget*>(w.playbtn)}) {
    const QPoint center = control->geometry().center();
    const QPoint global = w.mapToGlobal(center);
    const qreal r = onScreen.devicePixelRatio();
    const QPoint onScreenAt(std::lround(global.x() * r), std::lround(global.y() * r));
    const QPoint ownAt(std::lround(center.x() * own.devicePixelRatio()),
                       std::lround(center.y() * own.devicePixelRatio()));
    ASSERT_TRUE(onScreen.rect().contains(onScreenAt));
    EXPECT_EQ(onScreen.pixel(onScreenAt), own.pixel(ownAt)) << control->objectName().toStdString();
  }
}

TEST_F(WindowLookTest, EnterPressesTheDefaultButtonAndEscCloses) {
  server_.Publish(kGame);
  TRivu& w = MakeWindow();
  w.dname->setText(QString::fromStdString(GameFolder()));
  w.dname->setFocus();
  QTest::keyClick(w.dname, Qt::Key_Return);  // "Далее"
  EXPECT_FALSE(w.installbtn->isVisible());
  EXPECT_TRUE(w.cbar->isVisible());
  WaitForPass();
  ASSERT_TRUE(w.playbtn->isEnabled());
  QTest::keyClick(&w, Qt::Key_Enter);  // "Играть"; there is no client to start
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(w.StatusText(), Q(kGameStartFailedText));
  QTest::keyClick(&w, Qt::Key_Return);  // the message is closed: play is there to try again
  EXPECT_EQ(messages_.texts.size(), 2u);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowLookTest, WhileTheGameStartsTheWindowSaysSoAndTheOtherButtonsWait) {
  // The client stays until the test has looked at the window during the start.
  server_.Publish(WithClient(kGame, "#!/bin/sh\nwhile [ ! -f go ]; do sleep 0.05; done\n"));
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  ASSERT_TRUE(w.playbtn->isEnabled());
  QString during;
  bool checkEnabled = true, exitEnabled = true;
  // Runs inside the start's wait, which keeps serving the window's events.
  QTimer::singleShot(0, &w, [&] {
    during = w.StatusText();
    checkEnabled = w.checkbtn->isEnabled();
    exitEnabled = w.exitbtn->isEnabled();
    std::ofstream(fs::path(GameFolder()) / "go") << "go";
  });
  Click(w.playbtn);
  EXPECT_EQ(during, Q(kStartingGameText));
  EXPECT_FALSE(checkEnabled);
  EXPECT_FALSE(exitEnabled);
  EXPECT_FALSE(w.isVisible());  // started: the launcher closes
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(WindowLookTest, TheTitleTheStatusLineAndTheBarsDragTheWindow) {
  server_.Publish(kGame);
  TRivu& w = MakeWindowInGameFolder();
  WaitForPass();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (QWidget* control : {static_cast<QWidget*>(w.Label5), static_cast<QWidget*>(w.name1),
                           static_cast<QWidget*>(w.cbar), static_cast<QWidget*>(w.gbar),
                           static_cast<QWidget*>(w.bevel1)}) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QPoint before = w.pos();
    const QPoint at = control->rect().center();
    const QPoint step(-7, -5);
    QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(control, at + step);
    QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, at + step);
    EXPECT_EQ(w.pos(), before + step);
  }
}

TEST_F(WindowLookTest, TheTaskbarShowsTheTitleAndLaunchersStillFindRivu) {
  TRivu& w = MakeWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const WindowId id = static_cast<WindowId>(w.winId());
  const std::string title = Q(kApplicationTitle).toStdString();
  EXPECT_EQ(EwmhName(id), title);
  EXPECT_EQ(desktop_.IcccmName(id), "Rivu");
  EXPECT_EQ(desktop_.FindWindowByTitle("Rivu"), id);
  EXPECT_EQ(desktop_.FindWindowByTitle(title), id);
  // As any other X client (xprop) reads them.
  const std::string command = "xprop -id " + std::to_string(id) + " WM_NAME _NET_WM_NAME";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  EXPECT_NE(out.find("WM_NAME(STRING) = \"Rivu\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"\n"), std::string::npos) << out;
}

TEST_F(WindowLookTest, QtsOwnTextsAreRussian) {
  ASSERT_TRUE(InstallRussianTranslations(*QCoreApplication::instance()));
  QFileDialog dialog(nullptr, QString::fromUtf8(kFolderDialogTitle));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_TRUE(HasCyrillic(lookIn->text())) << lookIn->text().toStdString();
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* b : buttons->buttons())
    EXPECT_TRUE(HasCyrillic(b->text())) << b->text().toStdString();
}

// The pictures of docs/: the install page, a pass checking a long name, a failure with its
// reason (as the engine's outcome will name it). Taken by scripts/screenshots, not by the suite.
TEST_F(WindowLookTest, DISABLED_ScreenshotsForTheDocs) {
  server_.Publish(kGame);
  TRivu& w = MakeWindow();
  SaveShot(w, "launcher-install.png");
  w.dname->setText(QString::fromStdString(GameFolder()));
  Click(w.installbtn);
  WaitForPass();
  w.job->SetCurrentFile(kLongFile);
  w.job->FilePercent = 64;
  w.job->TotalPercent = 37;
  w.progresstick();
  SaveShot(w, "launcher-long-name.png");
  w.cbar->SetPosition(0);
  w.gbar->SetPosition(0);
  w.ShowFailure({false, FailureKind::kNotOnServer,
                 "GET http://127.0.0.1/zv/live/Data/a.bin.zip: HTTP 404 Not Found", 0});
  SaveShot(w, "launcher-failure.png");
  for (const char* name :
       {"launcher-install.png", "launcher-long-name.png", "launcher-failure.png"})
    EXPECT_TRUE(fs::exists(ScreenshotPath(name))) << name;
}

}  // namespace
}  // namespace rivu::test
