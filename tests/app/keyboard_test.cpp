// The keyboard as a player uses it: real keys pressed through the X server reach the window
// that a real window manager (openbox) has given the focus, with the news pane in place. Esc
// stops a running pass or closes the window, Enter plays once play is enabled, and Tab moves
// a focus frame that shows on the skinned buttons, never into the news pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/app_texts.h"
#include "app/failure_text.h"
#include "app/status_colors.h"
#ifdef RIVU_HAS_NEWS_PANE
#include "app/news/news_pane.h"
#endif
#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "support/run_tool.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "window_fixture.h"
#include "window_manager.h"
#include "x_server.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, PublishedFile> kGame = {
    {"Data\\a.bin", {std::string(70000, 'a'), 3, 1}},
    {"system\\zv.bin", {"marker", 1, 1}},
};

// A game client that leaves "played" in the game folder.
constexpr char kPlayedClient[] = "#!/bin/sh\ntouch played\n";

// How many pixels of `area` (window pixels) differ between two grabs of the window.
int ChangedPixels(const QImage& a, const QImage& b, const QRect& area, qreal ratio) {
  const QRect device(
      QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
      QPoint(qRound((area.right() + 1) * ratio) - 1, qRound((area.bottom() + 1) * ratio) - 1));
  int changed = 0;
  for (int y = device.top(); y <= device.bottom(); ++y)
    for (int x = device.left(); x <= device.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
  return changed;
}

class KeyboardTest : public WindowTest {
 protected:
  // big.bin trickles out slowly, so a pass that downloads it is still running when the keys
  // come. The news page variant below /zuzare/ is one the pane recognises.
  KeyboardTest()
      : WindowTest(std::string(kSlowBigBin) +
                   "location /zuzare/ { default_type text/html; "
                   "return 200 '<html><body><p>rivu news</p></body></html>'; }") {}

  void SetUp() override {
    WindowTest::SetUp();
    // The news pane is there as in the launcher; its page never loads.
    setenv("RIVU_NEWS_HOST", "127.0.0.1:9", 1);
  }

  // Makes the window with its news pane, on the install page or (`installed`) as the launcher of
  // an installed game, and waits until the window manager has given it the keyboard focus, as
  // it does for a launcher the player starts.
  TRivu& ShowWindow(bool installed) {
    TRivu& w = installed ? MakeWindowInGameFolder(true) : MakeWindow({}, true);
    EXPECT_TRUE(WaitUntil([&] { return w.isActiveWindow(); })) << "the window has no focus";
    return w;
  }

  // The game with a client that leaves "played" in the game folder.
  void PublishPlayableGame() { server_.Publish(WithClient(kGame, kPlayedClient)); }

  QImage Grab() { return GrabWindow(static_cast<xcb_window_t>(window_->winId())); }

  WindowManager windowManager_;
};

// Esc during a download is a pause: the status line says so in its usual colour, nothing reads
// as an error, the bars keep what was done, and Enter continues: a normal pass that asks only
// for the rest of the file.
TEST_F(KeyboardTest, EscDuringADownloadPausesAndEnterContinues) {
  server_.Publish({{"big.bin", BigBin()}});
  TRivu& w = ShowWindow(true);
  ASSERT_TRUE(WaitUntil([&] { return w.job->BytesReceived.load() > 64 * 1024; }));
  const uint64_t planned = w.job->BytesToDownload.load();
  // The third line: how much of how much, beside the speed.
  EXPECT_TRUE(WaitUntil([&] { return w.speed1->text().contains(QStringLiteral(" из 8,0 МБ")); }))
      << w.speed1->text().toStdString();
  PressKey("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !w.PassRunning(); })) << "Esc did not stop the download";
  EXPECT_TRUE(w.job->Cancelled);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Paused());
  struct Line {
    const char* what;
    QLabel* label;
    bool visible;
    QString text;
  };
  const Line lines[] = {
      {"status", w.name1, true, QString::fromUtf16(kUpdatePausedText)},
      {"reason", w.reason1, false, {}},
      {"speed", w.speed1, false, {}},
      {"continue", w.continue1, true,
       QString::fromUtf16(kContinueUpdateText) + " " + QString::fromUtf16(kContinueUpdateHint)},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.what);
    EXPECT_EQ(l.label->isVisible(), l.visible);
    if (l.visible) {
      EXPECT_EQ(l.label->text().remove(QRegularExpression("<[^>]*>")), l.text);
    }
  }
  EXPECT_EQ(ShownStatusColor(w), kStatusTextColor);
  EXPECT_GT(w.gbar->Position(), 0);
  EXPECT_EQ(StoredVersion(), -1);

  PressKey("Return");
  ASSERT_TRUE(WaitUntil([&] { return w.PassRunning() && w.job->BytesToDownload.load() > 0; }))
      << "Enter did not continue";
  EXPECT_FALSE(w.continue1->isVisible());
  // Only the rest travels: the stop kept what had arrived.
  EXPECT_LT(w.job->BytesToDownload.load(), planned);
}

// The frameless window has a dash beside its close cross: the window manager minimises the
// window, and the window comes back as it was.
TEST_F(KeyboardTest, TheDashMinimisesTheWindow) {
  server_.Publish(kGame);
  TRivu& w = ShowWindow(false);
  ASSERT_TRUE(w.minimise1->isVisible());
  EXPECT_EQ(w.minimise1->geometry(), QRect(737, 13, 23, 23));
  Click(w.minimise1);
  EXPECT_TRUE(WaitUntil([&] { return w.isMinimized(); })) << "the window was not minimised";
  w.showNormal();
  EXPECT_TRUE(WaitUntil([&] { return !w.isMinimized() && w.isVisible(); }));
  EXPECT_TRUE(w.installbtn->isVisible());
}

TEST_F(KeyboardTest, EscWithNoPassClosesTheWindowOnEitherPage) {
  server_.Publish(kGame);
  for (const bool installPage : {true, false}) {
    SCOPED_TRACE(installPage ? "install page" : "update page after a pass");
    TRivu& w = ShowWindow(!installPage);
    if (!installPage) WaitForPass();
    ASSERT_EQ(w.installbtn->isVisible(), installPage);
    PressKey("Escape");
    EXPECT_TRUE(WaitUntil([&] { return !w.isVisible(); })) << "Esc did not close the window";
    DestroyWindow();
  }
}

TEST_F(KeyboardTest, EnterStartsTheGameOncePlayIsEnabled) {
  PublishPlayableGame();
  TRivu& w = ShowWindow(true);
  WaitForPass();
  ASSERT_TRUE(w.playbtn->isEnabled());
  PressKey("Return");
  EXPECT_TRUE(WaitUntil([&] { return !w.isVisible(); })) << "Enter did not start the game";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(fs::path(GameFolder()) / "played"); }));
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(KeyboardTest, EnterDoesNothingWhilePlayIsDisabled) {
  // The client comes after big.bin: while big.bin downloads there is no game to start either.
  server_.Publish(WithClient({{"big.bin", BigBin()}}, kPlayedClient));
  TRivu& w = ShowWindow(true);
  ASSERT_TRUE(WaitUntil([&] { return w.job->FilePercent.load() > 0; }));
  ASSERT_FALSE(w.playbtn->isEnabled());
  // The keys arrive in order: once Esc has stopped the pass, Enter has been dealt with.
  PressKey("Return");
  PressKey("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !w.PassRunning(); })) << "Esc did not stop the download";
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(messages_.texts.empty());
  EXPECT_FALSE(fs::exists(fs::path(GameFolder()) / "played"));
}

#ifdef RIVU_HAS_NEWS_PANE
// Once the player has clicked into the news page, the page has the keyboard; Esc still closes
// the window.
TEST_F(KeyboardTest, EscClosesTheWindowAfterAClickIntoTheNewsPage) {
  server_.Publish(kGame);
  {
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKeyPath, true));
    store.WriteString(u"zuzare", u"1");
  }
  setenv("RIVU_NEWS_HOST", server_.nginx().host().c_str(), 1);
  TRivu& w = ShowWindow(true);
  WaitForPass();
  auto* pane = static_cast<TNewsPane*>(w.newsbrowser);
  ASSERT_TRUE(WaitUntil([&] { return pane->Revealed(); })) << "the news page did not show";
  const QPoint inside = w.mapToGlobal(pane->geometry().center());
  RunToolOrThrow({"xdotool", "mousemove", std::to_string(inside.x()), std::to_string(inside.y()),
                  "click", "1"});
  ASSERT_TRUE(WaitUntil([&] {
    return QApplication::focusWidget() && pane->isAncestorOf(QApplication::focusWidget());
  })) << "the click left the keyboard outside the page";
  PressKey("Escape");
  EXPECT_TRUE(WaitUntil([&] { return !w.isVisible(); })) << "Esc did not close the window";
}
#endif

// A button pressed from the keyboard that the pass then disables gives the focus back to the
// window rather than to the next button ("Отмена"), so Enter plays once the pass has ended.
TEST_F(KeyboardTest, SpaceRunsTheFocusedFullCheckAndEnterThenPlays) {
  PublishPlayableGame();
  TRivu& w = ShowWindow(true);
  WaitForPass();
  ASSERT_TRUE(w.checkbtn->isEnabled());
  for (TImageButton* next : {w.ImageButton1, w.playbtn, w.checkbtn}) {
    PressKey("Tab");
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == next; }));
  }
  // A damaged file that only a full check finds.
  const fs::path damaged = fs::path(GameFolder()) / "Data" / "a.bin";
  std::ofstream(damaged, std::ios::binary) << "damaged";
  PressKey("space");
  // The full check starts: its buttons go off, the focus back to the window.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == &w; }))
      << "the focus went to "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : "nothing");
  WaitForPass();
  EXPECT_EQ(fs::file_size(damaged), 70000u) << "no full check ran";
  ASSERT_TRUE(w.playbtn->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), &w);
  PressKey("Return");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(fs::path(GameFolder()) / "played"); }))
      << "Enter did not start the game";
  EXPECT_FALSE(w.TerminateRequested());
}

// Tab visits the controls of each page in turn, the close cross included and the news pane
// never; a focused skinned button, only it, looks different on the screen. The install page
// starts with the folder edit focused, the update page (after a pass, every button enabled)
// with no control focused.
TEST_F(KeyboardTest, TabMovesAVisibleFocusOverTheSkinnedButtons) {
  server_.Publish(kGame);
  struct Page {
    bool install;
    const char* first;               // the control focused before any Tab; "" for the window
    std::vector<const char*> order;  // what each Tab focuses, once round
  } pages[] = {
      {true, "dname", {"dopen", "installbtn", "ImageButton1", "dname"}},
      {false, "", {"ImageButton1", "playbtn", "checkbtn", "exitbtn", "ImageButton1"}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.install ? "install page" : "update page");
    TRivu& w = ShowWindow(!page.install);
    if (!page.install) WaitForPass();
    ASSERT_EQ(w.installbtn->isVisible(), page.install);
    auto control = [&](const char* name) -> QWidget* {
      return *name ? w.findChild<QWidget*>(QString::fromUtf8(name)) : &w;
    };
    const std::vector<TImageButton*> buttons = {w.ImageButton1, w.installbtn, w.playbtn, w.checkbtn,
                                                w.exitbtn};
    const qreal ratio = w.devicePixelRatio();
    // What the screen shows before any Tab: every button at rest.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == control(page.first); }));
    QImage rest;
    ASSERT_TRUE(WaitUntil([&] {
      const QImage previous = rest;
      rest = Grab();
      return !previous.isNull() && previous == rest;
    }));
    for (const char* name : page.order) {
      QWidget* focused = control(name);
      ASSERT_NE(focused, nullptr) << name;
      SCOPED_TRACE(name);
      PressKey("Tab");
      ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == focused; }))
          << "the focus went to "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                          : "nothing");
      // A focused button shows its frame; the other buttons are at rest.
      const bool frameOnButton = qobject_cast<TImageButton*>(focused) != nullptr;
      const bool shown = WaitUntil([&] {
        const QImage now = Grab();
        if (frameOnButton && ChangedPixels(now, rest, focused->geometry(), ratio) < 40)
          return false;
        for (TImageButton* other : buttons)
          if (other != focused && other->isVisible() &&
              ChangedPixels(now, rest, other->geometry(), ratio) != 0)
            return false;
        return true;
      });
      EXPECT_TRUE(shown) << "the focus frame is not where the focus is";
    }
    DestroyWindow();
  }
}

}  // namespace
}  // namespace rivu::test
