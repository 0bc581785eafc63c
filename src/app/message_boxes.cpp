#include "app/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace rivu {

void QtMessageBoxes::Show(QWidget* owner, const QString& text) {
  // The application's display name is the application title; Qt adds it to the caption.
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace rivu
