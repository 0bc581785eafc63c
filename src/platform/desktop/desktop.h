#pragma once
// The desktop seam: the top-level windows of the user's session, as the launcher sees them when
// it looks for a running game client or for the window of a launcher that already runs.
//
// Class names and titles are narrow UTF-8 text. A window id is the window system's handle
// (an X11 window id on this platform); 0 stands for "no window".
#include <cstdint>
#include <string>
#include <vector>

namespace rivu {

using WindowId = std::uint32_t;

struct TopLevelWindow {
  std::string className;  // the class part of WM_CLASS
  std::string title;      // _NET_WM_NAME, else WM_NAME
  std::uint32_t pid = 0;  // _NET_WM_PID, 0 when the window does not tell
  WindowId id = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Every top-level window, in the window system's order; empty without a display.
  virtual std::vector<TopLevelWindow> TopLevelWindows() = 0;
  // The first top-level window whose title is exactly `title`, of any class; 0 when none. A
  // window whose taskbar name (EWMH) and older name (ICCCM) differ is found by either.
  virtual WindowId FindWindowByTitle(const std::string& title) = 0;
  // Makes a hidden or minimised window visible again in its former place. 0 does nothing.
  virtual void ShowRestore(WindowId window) = 0;
  // Shows the window (maps it when it is not). 0 does nothing.
  virtual void Show(WindowId window) = 0;
  // Raises the window above the others and gives it the input focus. 0 does nothing.
  virtual void BringToFront(WindowId window) = 0;
  // Sets the name that taskbars and window switchers show for the window (UTF-8), leaving the
  // name that FindWindowByTitle also matches as it is. 0 does nothing.
  virtual void SetTaskbarTitle(WindowId window, const std::string& title) = 0;

  // The minimise/restore animation setting. X11 has none: implementations keep a plain flag,
  // so that code switching it off around a call can be followed.
  virtual bool MinimizeAnimation() const = 0;
  virtual void SetMinimizeAnimation(bool on) = 0;
};

}  // namespace rivu
