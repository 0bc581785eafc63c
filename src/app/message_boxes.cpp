/*
 * Shows modal Qt message boxes with no icon, a single OK button and the application title as
 * caption.
 */
#include "app/message_boxes.h"

#include "app/app_texts.h"

#include <QMessageBox>

namespace rivu {

void QtMessageBoxes::Show(QWidget* owner, const QString& text) {
  // Show is ShowWithDetails with empty details, so its box has no details section.
  ShowWithDetails(owner, text, {});
}

void QtMessageBoxes::ShowWithDetails(QWidget* owner, const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(kApplicationTitle), text, QMessageBox::Ok,
                  owner);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

}  // namespace rivu
