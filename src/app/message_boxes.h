#pragma once
// The message-box seam: a modal message with an OK button and the application title as its
// caption.
#include <QString>

class QWidget;

namespace rivu {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows `text` and returns when the user has confirmed it.
  virtual void Show(QWidget* owner, const QString& text) = 0;
  // The same with the technical side of the message (paths, exit statuses) out of the text,
  // behind the box's details; empty `details`: none.
  virtual void ShowWithDetails(QWidget* owner, const QString& text, const QString& details) = 0;
};

// Qt's modal message box, captioned with the application title.
class QtMessageBoxes : public MessageBoxes {
 public:
  void Show(QWidget* owner, const QString& text) override;
  void ShowWithDetails(QWidget* owner, const QString& text, const QString& details) override;
};

}  // namespace rivu
