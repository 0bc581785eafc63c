/*
 * Fills the folder-dialog seam with Qt's folders-only picker. An empty result is taken as cancel,
 * and the caller's path is then left unchanged.
 */
#include "app/folder_dialog.h"

#include <QFileDialog>

namespace rivu {

bool QtFolderDialog::Browse(QWidget* owner, const std::string& title, std::string& path) {
  QString chosen =
      QFileDialog::getExistingDirectory(owner, QString::fromStdString(title),
                                        QString::fromStdString(path), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  // The chosen folder is converted back to a UTF-8 std::string.
  path = chosen.toStdString();
  return true;
}

}  // namespace rivu
