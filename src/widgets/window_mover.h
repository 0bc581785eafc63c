#pragma once
// Starting the interactive move of a top-level window: the seam between the shaped window and
// the window system.
class QWidget;

namespace rivu {

class WindowMover {
 public:
  virtual ~WindowMover() = default;
  // Asks the window system to let the window follow the pointer until the button is released.
  // Returns false when the window system offers no such move.
  virtual bool StartSystemMove(QWidget& window) = 0;
};

// The window system's own move loop (QWindow::startSystemMove).
class SystemWindowMover : public WindowMover {
 public:
  bool StartSystemMove(QWidget& window) override;
};

}  // namespace rivu
