#pragma once
// Test sides of the window's seams: message boxes that record their texts instead of waiting
// for a click, and a folder dialog that answers with a prepared choice and records where it
// was opened.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/folder_dialog.h"
#include "app/message_boxes.h"

namespace rivu::test {

class RecordingMessageBoxes : public MessageBoxes {
 public:
  void Show(QWidget* owner, const QString& text) override { ShowWithDetails(owner, text, {}); }
  void ShowWithDetails(QWidget*, const QString& text, const QString& shownDetails) override {
    texts.push_back(text);
    details.push_back(shownDetails);
  }
  std::vector<QString> texts;
  std::vector<QString> details;  // the technical side of each, in the same order
};

class ScriptedFolderDialog : public FolderDialog {
 public:
  // The folder the player picks; nullopt: the player cancels.
  std::optional<std::string> choice;
  // The path the dialog was opened on, and its title, at the last call.
  std::optional<std::string> openedOn;
  std::string title;

  bool Browse(QWidget*, const std::string& dialogTitle, std::string& path) override {
    openedOn = path;
    title = dialogTitle;
    if (!choice) return false;
    path = *choice;
    return true;
  }
};

}  // namespace rivu::test
