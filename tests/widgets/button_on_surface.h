#pragma once
// An image button on a white surface (standing in for the skin), for the widget tests that
// read back what it shows and drive it with the mouse.
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include "widgets/image_button.h"

namespace rivu::test {

// A white 100 x 80 surface with one 40 x 30 button at (10, 10), drawn without a frame.
class ButtonOnSurface {
 public:
  ButtonOnSurface() : button(&surface) {
    surface.resize(100, 80);
    QPalette palette = surface.palette();
    palette.setColor(QPalette::Window, Qt::white);
    surface.setPalette(palette);
    surface.setAutoFillBackground(true);
    button.move(10, 10);
    button.resize(40, 30);
    button.SetButtonStyle(TImageButtonStyle::pbsNoFrame);
  }

  // What the surface shows, with the button painted over it, in button coordinates.
  QRgb Shown(int x, int y) {
    const QImage image = surface.grab().toImage();
    return image.pixel(button.x() + x, button.y() + y) & RGB_MASK;
  }

  void Send(QEvent::Type type, QPoint pos, Qt::MouseButton which = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(which);
    QMouseEvent event(type, QPointF(pos), button.mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : which,
                      type == QEvent::MouseMove ? pressed_ : held, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress) pressed_ = which;
    if (type == QEvent::MouseButtonRelease) pressed_ = Qt::NoButton;
    QApplication::sendEvent(&button, &event);
  }
  void Enter() {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &event);
  }
  void Leave() {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&button, &event);
  }

  QWidget surface;
  TImageButton button;
  Qt::MouseButtons pressed_ = Qt::NoButton;
};

}  // namespace rivu::test
