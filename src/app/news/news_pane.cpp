#include "app/news/news_pane.h"

#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/news/news_address.h"
#include "app/news/news_recognition.h"
#include "app/news/news_settings.h"

namespace rivu {
namespace {

// A non-empty region outside the pane: nothing of the pane is visible. (An empty region would
// mean "no mask" to Qt, showing everything.)
QRegion HiddenRegion() {
  return QRegion(-2, -2, 1, 1);
}

// Reads the body's inner HTML; null when the document has no body.
constexpr char kReadBodyScript[] = "document.body ? document.body.innerHTML : null";

// The colour of the skin's dark frame line around the news area.
QColor FrameColor() {
  return QColor(6, 8, 16);
}

}  // namespace

TNewsPane::TNewsPane(QWidget* mainWindow) : QWidget(mainWindow) {
  setGeometry(kLeft, kTop, kWidth, kHeight);
  setFocusPolicy(Qt::NoFocus);
  setMask(HiddenRegion());

  // Behind the pane, shown with the page: the 2-pixel strip that the revealed pane's mask
  // leaves out shows the frame's colour instead of the skin's art.
  if (mainWindow) {
    backdrop_ = new QWidget(mainWindow);
    backdrop_->setObjectName(QStringLiteral("newsbackdrop"));
    backdrop_->setGeometry(kLeft, kTop, kWidth, kHeight);
    backdrop_->setAutoFillBackground(true);
    QPalette frame = backdrop_->palette();
    frame.setColor(QPalette::Window, FrameColor());
    backdrop_->setPalette(frame);
    backdrop_->hide();
  }
  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("newsview"));
  // Of the browser's context menu (back, reload, view source, save, ...) nothing belongs in a
  // news pane; links still open in the pane.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  // The browser makes the widget that takes its keys later, when a page renders.
  view_->installEventFilter(this);
  KeepOutOfTabChain();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  connect(view_, &QWebEngineView::loadFinished, this, &TNewsPane::PageLoaded);
  // Shown with the window, also when the window is on the screen already; what the player
  // sees of the pane is governed by the mask alone.
  show();
}

bool TNewsPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ &&
      (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished))
    KeepOutOfTabChain();
  return QWidget::eventFilter(watched, event);
}

void TNewsPane::KeepOutOfTabChain() {
  view_->setFocusPolicy(Qt::ClickFocus);
  for (QWidget* inner : view_->findChildren<QWidget*>())
    if (inner->focusPolicy() & Qt::TabFocus) inner->setFocusPolicy(Qt::ClickFocus);
}

TNewsPane::~TNewsPane() {
  delete backdrop_;
}

void TNewsPane::Start(TRegistry* settings) {
  WideString zuzare = ReadZuzare(settings);  // may throw: nothing loads then
  address_ = WithDefaultScheme(NewsAddress(NewsHost(), zuzare));
  view_->load(QUrl(QString::fromStdU16String(address_)));
}

void TNewsPane::PageLoaded(bool ok) {
  if (revealed_ || !ok) {
    emit PageChecked(revealed_);
    return;
  }
  QPointer<TNewsPane> self(this);
  view_->page()->runJavaScript(QString::fromLatin1(kReadBodyScript), [self](const QVariant& v) {
    if (self) self->BodyRead(v.toString());
  });
}

void TNewsPane::BodyRead(const QString& innerHtml) {
  if (!revealed_) {
    QByteArray utf8 = innerHtml.toUtf8();
    if (IsNewsPageRecognised(std::string_view(utf8.constData(), utf8.size()))) Reveal();
  }
  emit PageChecked(revealed_);
}

void TNewsPane::Reveal() {
  revealed_ = true;
  setMask(QRegion(2, 2, width() - 4, height() - 4));
  if (backdrop_) {
    backdrop_->show();
    backdrop_->stackUnder(this);
  }
}

}  // namespace rivu
