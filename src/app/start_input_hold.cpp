#include "app/start_input_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace rivu {
namespace {

bool Held(const QEvent& event) {
  if (event.isInputEvent()) return true;  // keys, mouse, wheel, touch, tablet, hover, menus
  switch (event.type()) {
    case QEvent::Close:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
      return true;
    default:
      return false;
  }
}

}  // namespace

TStartInputHold::TStartInputHold() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TStartInputHold::~TStartInputHold() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TStartInputHold::eventFilter(QObject* /*watched*/, QEvent* event) {
  // A key the window has a shortcut for comes first as ShortcutOverride, and then as a
  // shortcut rather than as a key press; Esc is one.
  const QEvent::Type type = event->type();
  if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
      static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)
    stopAsked_ = true;
  return Held(*event);
}

}  // namespace rivu
