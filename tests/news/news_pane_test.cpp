#include "app/news/news_pane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/state/launcher_settings.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "support/nginx_server.h"
#include "support/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

using test::NginxServer;
using test::ScopedEnv;
using test::TempDir;
using test::WaitUntil;

std::string Page(const std::string& body, const std::string& background = "#ffffff") {
  return "<!DOCTYPE html><html><head><meta "
         "charset=\"utf-8\"><style>html,body{margin:0;overflow:hidden;"
         "height:100%;background:" +
         background + "}</style></head><body>" + body + "</body></html>";
}

const QColor kSkin(0, 160, 0);
const QColor kPage(230, 20, 20);

// The main window stand-in: the skin is a plain green background, so what the pane leaves
// visible on the screen tells itself apart.
class NewsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    window_.setFixedSize(812, 615);
    window_.move(0, 0);
    QPalette palette = window_.palette();
    palette.setColor(QPalette::Window, kSkin);
    window_.setPalette(palette);
    window_.setAutoFillBackground(true);
  }
  void TearDown() override { ResetSettings(); }

  // Creates the pane, shows the window, starts the pane against `host` and waits until the
  // first finished load has been dealt with.
  TNewsPane& StartPane(const std::string& host) {
    ScopedEnv env("RIVU_NEWS_HOST", host);
    pane_ = new TNewsPane(&window_);
    window_.show();
    QObject::connect(pane_, &TNewsPane::PageChecked, [this] { ++checks_; });
    pane_->Start(&settings_);
    EXPECT_TRUE(WaitUntil([this] { return checks_ > 0; })) << "the page never finished loading";
    return *pane_;
  }

  // Waits until the next finished load has been dealt with.
  bool WaitForNextCheck() {
    int seen = checks_;
    return WaitUntil([&] { return checks_ > seen; });
  }

  // The screen's pixel at a point of the pane, as the X server shows it.
  QColor ScreenPixel(int x, int y) {
    QPoint p = window_.mapToGlobal(QPoint(TNewsPane::kLeft + x, TNewsPane::kTop + y));
    QImage shot = QApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage();
    return shot.pixelColor(0, 0);
  }

  static bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
  }

  TempDir dir_;
  TRegistry settings_{(dir_.path() / "user.reg").string()};
  NginxServer nginx_;
  QWidget window_;
  TNewsPane* pane_ = nullptr;
  int checks_ = 0;
};

TEST_F(NewsPaneTest, IsPlacedInTheWindowAndStartsHidden) {
  TNewsPane pane(&window_);
  EXPECT_EQ(pane.parentWidget(), &window_);
  EXPECT_EQ(pane.geometry(), QRect(11, 42, 775, 443));
  EXPECT_EQ(pane.focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(pane.Revealed());
  EXPECT_TRUE(pane.mask().intersected(pane.rect()).isEmpty());
  EXPECT_FALSE(pane.mask().isEmpty());  // an empty mask would mean no mask at all
  // The browser's context menu (back, reload, view source, ...) is off.
  EXPECT_EQ(pane.View()->contextMenuPolicy(), Qt::NoContextMenu);
}

struct RecognitionCase {
  const char* name;
  std::string body;
  bool revealed;
};

void PrintTo(const RecognitionCase& c, std::ostream* os) {
  *os << c.name;
}

class NewsPaneRecognition : public NewsPaneTest,
                            public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(NewsPaneRecognition, RevealsOnlyARecognisedPage) {
  nginx_.Put("index.html", Page(GetParam().body));
  TNewsPane& pane = StartPane(nginx_.host());
  EXPECT_EQ(pane.Revealed(), GetParam().revealed);
  if (GetParam().revealed)
    EXPECT_EQ(pane.mask(), QRegion(2, 2, 771, 439));
  else
    EXPECT_TRUE(pane.mask().intersected(pane.rect()).isEmpty());
}

const std::string kPad45(45, 'x');
INSTANTIATE_TEST_SUITE_P(
    Pages, NewsPaneRecognition,
    ::testing::Values(RecognitionCase{"MarkerNoDiv", "<p>Новости rivu</p>", true},
                      RecognitionCase{"MarkerInCapitalsOnly", "<p>Новости RIVU</p>", false},
                      RecognitionCase{"NoMarker", "<p>Новости</p>", false},
                      RecognitionCase{"DivTextAt50", "rivu" + kPad45 + "DIV", true},
                      RecognitionCase{"DivTextAt51", "rivu" + kPad45 + "xDIV", false},
                      // Chromium writes tag names in lower case: a div element is no "DIV".
                      RecognitionCase{"DivElementsOnly", "<div>" + kPad45 + "</div><div>rivu</div>",
                                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// Chromium's error page names the host; a host holding the marker must not reveal it.
TEST_F(NewsPaneTest, UnreachableHostStaysHidden) {
  for (std::string host : {"127.0.0.1:" + std::to_string(test::FreeLocalPort()),
                           "rivu.localhost:" + std::to_string(test::FreeLocalPort())}) {
    SCOPED_TRACE(host);
    checks_ = 0;
    TNewsPane& pane = StartPane(host);
    EXPECT_FALSE(pane.Revealed());
    delete pane_;
  }
}

TEST_F(NewsPaneTest, ZuzareSelectsTheVariantPageOnlyWhenExactlyOne) {
  nginx_.Put("index.html", Page("rivu plain"));
  nginx_.Put("zuzare/index.html", Page("rivu variant"));
  struct Case {
    std::optional<std::u16string> value;
    std::string uri;
  };
  const Case cases[] = {{u"1", "/zuzare/"}, {u"01", "/"}, {u" 1", "/"}, {std::nullopt, "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? Narrow(*c.value) : "(absent)");
    ASSERT_TRUE(settings_.OpenKey(SettingsKeyPath, true));
    if (c.value) settings_.WriteString(u"zuzare", *c.value);
    settings_.CloseKey();
    nginx_.ClearRequests();
    checks_ = 0;
    TNewsPane& pane = StartPane(nginx_.host());
    EXPECT_TRUE(pane.Revealed());
    std::vector<std::string> pages;
    for (const auto& r : nginx_.Requests())
      if (r.uri != "/favicon.ico") pages.push_back(r.uri);
    EXPECT_EQ(pages, std::vector<std::string>{c.uri});
    delete pane_;
  }
}

// A "zuzare" of another type is damaged settings: Start fails before anything is loaded.
TEST_F(NewsPaneTest, ZuzareOfAnotherTypeThrows) {
  ASSERT_TRUE(settings_.OpenKey(SettingsKeyPath, true));
  settings_.WriteInteger(u"zuzare", 1);
  TNewsPane pane(&window_);
  EXPECT_THROW(pane.Start(&settings_), Error);
  EXPECT_TRUE(pane.Address().empty());
  EXPECT_FALSE(pane.Revealed());
}

// Once revealed, a later page without the marker keeps the pane revealed.
// A pane created in a window that is on the screen already shows as well.
TEST_F(NewsPaneTest, PaneCreatedInAShownWindowShows) {
  window_.show();
  TNewsPane pane(&window_);
  EXPECT_TRUE(pane.isVisible());
}

TEST_F(NewsPaneTest, LaterNavigationKeepsThePaneRevealed) {
  nginx_.Put("index.html", Page("<a href=\"/other.html\">rivu</a>"));
  nginx_.Put("other.html", Page("<p>RIVU</p>"));
  TNewsPane& pane = StartPane(nginx_.host());
  ASSERT_TRUE(pane.Revealed());
  pane.View()->load(QUrl(QString::fromStdString(nginx_.base_url() + "/other.html")));
  ASSERT_TRUE(WaitForNextCheck());
  EXPECT_EQ(pane.View()->url().path(), "/other.html");
  EXPECT_TRUE(pane.Revealed());
  EXPECT_EQ(pane.mask(), QRegion(2, 2, 771, 439));
}

// On the screen: while hidden the skin shows where the pane is, although the page has been
// rendered; once revealed the page shows, less a 2-pixel strip on every side, which shows the
// colour of the skin's frame line, not the skin's art.
TEST_F(NewsPaneTest, ScreenShowsTheSkinUntilRevealedThenThePage) {
  nginx_.Put("index.html", Page("<p>RIVU</p>", kPage.name().toStdString()));
  nginx_.Put("news.html", Page("<p>rivu</p>", kPage.name().toStdString()));
  TNewsPane& pane = StartPane(nginx_.host());
  ASSERT_FALSE(pane.Revealed());
  // The page is rendered (the view's own picture is red) ...
  ASSERT_TRUE(
      WaitUntil([&] { return Near(pane.View()->grab().toImage().pixelColor(300, 200), kPage); }));
  QApplication::processEvents();
  // ... yet the screen shows the skin.
  EXPECT_TRUE(Near(ScreenPixel(300, 200), kSkin)) << ScreenPixel(300, 200).name().toStdString();
  EXPECT_TRUE(Near(ScreenPixel(2, 2), kSkin));

  pane.View()->load(QUrl(QString::fromStdString(nginx_.base_url() + "/news.html")));
  ASSERT_TRUE(WaitForNextCheck());
  ASSERT_TRUE(pane.Revealed());
  EXPECT_TRUE(WaitUntil([&] { return Near(ScreenPixel(300, 200), kPage); }))
      << ScreenPixel(300, 200).name().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return Near(ScreenPixel(2, 2), kPage); }));
  EXPECT_TRUE(Near(ScreenPixel(772, 440), kPage));
  for (QPoint strip : {QPoint(1, 1), QPoint(1, 200), QPoint(300, 1), QPoint(773, 200),
                       QPoint(300, 441), QPoint(774, 442)})
    EXPECT_TRUE(Near(ScreenPixel(strip.x(), strip.y()), QColor(6, 8, 16)))
        << strip.x() << "," << strip.y();
}

std::string ReadSourceFile(const std::string& relative) {
  return test::ReadFileBytes(std::filesystem::path(RIVU_SOURCE_DIR) / relative);
}

// The demo's news pages are recognised, the plain one and the variant. With
// RIVU_NEWS_SCREENSHOT_DIR set, the revealed panes are saved there as news.png and
// news-zuzare.png (the window's area, as the X server shows it).
TEST_F(NewsPaneTest, DemoNewsPagesAreRecognised) {
  for (const char* page : {"index.html", "zuzare/index.html", "news.css"}) {
    std::string content = ReadSourceFile(std::string("scripts/news-page/") + page);
    ASSERT_FALSE(content.empty()) << page;
    nginx_.Put(page, content);
  }
  for (const char* zuzare : {"0", "1"}) {
    SCOPED_TRACE(zuzare);
    ASSERT_TRUE(settings_.OpenKey(SettingsKeyPath, true));
    settings_.WriteString(u"zuzare", Widen(zuzare));
    checks_ = 0;
    TNewsPane& pane = StartPane(nginx_.host());
    EXPECT_TRUE(pane.Revealed());
    if (const char* dir = std::getenv("RIVU_NEWS_SCREENSHOT_DIR")) {
      // Let the page paint, then take the window's area from the screen.
      // (The demo pages are dark: wait until the page has painted over the pane.)
      ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(300, 200).lightness() < 100; }));
      WaitUntil([] { return false; }, 500);
      QPoint origin = window_.mapToGlobal(QPoint(0, 0));
      QPixmap shot = QApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(),
                                                               window_.width(), window_.height());
      QString name = std::string(zuzare) == "1" ? "news-zuzare.png" : "news.png";
      EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/" + name));
    }
    delete pane_;
  }
}

}  // namespace
}  // namespace rivu
