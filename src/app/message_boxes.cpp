#include "app/message_boxes.h"

#include "app/app_texts.h"

#include <QMessageBox>

namespace rivu {

void QtMessageBoxes::Show(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(kApplicationTitle), text, QMessageBox::Ok,
                  owner);
  box.exec();
}

}  // namespace rivu
