#pragma once
// The test side of the desktop seam: a desktop made of a list in memory. Windows are added by
// hand, and every call that would change a window is written to a log ("restore 7",
// "show 7 animation=off", "front 7").
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace rivu::test {

class FakeDesktop : public Desktop {
 public:
  // Adds a window and returns its id (1, 2, ... unless `window.id` is set).
  WindowId Add(TopLevelWindow window);

  std::vector<TopLevelWindow> TopLevelWindows() override { return windows_; }
  WindowId FindWindowByTitle(const std::string& title) override;
  void ShowRestore(WindowId window) override;
  void Show(WindowId window) override;
  void BringToFront(WindowId window) override;
  // Writes "taskbar-title 7 TITLE" to the log.
  void SetTaskbarTitle(WindowId window, const std::string& title) override;
  bool MinimizeAnimation() const override { return animation_; }
  void SetMinimizeAnimation(bool on) override;

  const std::vector<std::string>& Log() const { return log_; }

 private:
  std::vector<TopLevelWindow> windows_;
  std::vector<std::string> log_;
  bool animation_ = false;
};

}  // namespace rivu::test
