#pragma once
// The folder-dialog seam: the player picks the folder to install into.
#include <string>

class QWidget;

namespace rivu {

class FolderDialog {
 public:
  virtual ~FolderDialog() = default;
  // Shows a dialog titled `title` that opens on `path` (UTF-8, may be empty). When the player
  // chooses a folder of the file system, `path` receives it and the result is true; otherwise
  // `path` is left as it was.
  virtual bool Browse(QWidget* owner, const std::string& title, std::string& path) = 0;
};

// Qt's folder dialog, showing folders only, over the whole file system.
class QtFolderDialog : public FolderDialog {
 public:
  bool Browse(QWidget* owner, const std::string& title, std::string& path) override;
};

}  // namespace rivu
