#pragma once
// A real window manager (openbox) on the test's X display, for the tests that must see the
// window as a player's desktop shows it: managed, given the keyboard focus by the manager.
// Started with the object, ended with it.
#include <sys/types.h>

namespace rivu::test {

class WindowManager {
 public:
  // Starts openbox on $DISPLAY and waits until it manages the screen; throws
  // std::runtime_error when it cannot (is the openbox package installed?).
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace rivu::test
