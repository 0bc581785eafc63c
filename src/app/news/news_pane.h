#pragma once
// The news pane: the publisher's news page in an embedded browser (Qt WebEngine) in the upper
// part of the main window.
//
// The pane is a child of the main window at (11, 42), 775 x 443, and not a tab stop: neither
// Tab nor the window's activation puts the keyboard into the page (the browser's own widgets
// included); a click into the page does. It starts
// invisible, cut away by a mask region that covers none of it, so the skin picture shows in its
// place. Each page that finishes loading is examined: the body's inner HTML is read through
// JavaScript and put to the recognition test (news_recognition.h). The first recognised page
// reveals the pane: the mask becomes the rectangle (2, 2)-(width - 2, height - 2), hiding a
// 2-pixel strip on every side. A backdrop in the colour of the skin's frame line, shown under
// the pane from then on, fills that strip, so nothing of the skin's art shows between the
// frame and the page. From then on the pane stays revealed, whatever later navigations (links
// the player follows) load. The browser's context menu is switched off.
//
// A page that failed to load is not examined: Chromium's error page names the host it could
// not reach, and a host whose name holds the marker must not reveal an error page.
#include <QPointer>
#include <QWidget>

#include "platform/text.h"

class QWebEngineView;

namespace rivu {

class TRegistry;

class TNewsPane : public QWidget {
  Q_OBJECT

 public:
  // Placement in the main window's client area.
  static constexpr int kLeft = 11;
  static constexpr int kTop = 42;
  static constexpr int kWidth = 775;
  static constexpr int kHeight = 443;

  // Creates the pane hidden, placed in `mainWindow`.
  explicit TNewsPane(QWidget* mainWindow);
  ~TNewsPane() override;

  // Chooses the address (news_address.h: the news host, with "/zuzare/" when the settings
  // value "zuzare" read through `settings` is exactly "1"; `settings` may be null) and starts
  // loading it. Throws Error when "zuzare" has a type other than string, before anything is
  // loaded; the window's creation then fails.
  void Start(TRegistry* settings);

  // True once a recognised page has revealed the pane.
  bool Revealed() const { return revealed_; }
  // The address Start loaded (with its scheme); empty before Start.
  const WideString& Address() const { return address_; }
  QWebEngineView* View() const { return view_; }

 protected:
  // Keeps the widgets the browser makes inside the view out of the Tab chain.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // Emitted after each finished load has been dealt with: examined, passed over because it
  // failed, or ignored because the pane is already revealed. `revealed` is Revealed().
  void PageChecked(bool revealed);

 private:
  void PageLoaded(bool ok);
  void BodyRead(const QString& innerHtml);
  void Reveal();
  void KeepOutOfTabChain();

  QWebEngineView* view_ = nullptr;
  QPointer<QWidget> backdrop_;  // a sibling: the main window may delete it first
  WideString address_;
  bool revealed_ = false;
};

}  // namespace rivu
