#pragma once
// A top-level X11 window made by a test on its own connection, with the class, title and
// process id the test chooses; destroyed with the object. And what the X server holds about
// any window, read back as another client would.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace rivu::test {

class XWindow {
 public:
  XWindow(const std::string& className, const std::string& title, std::uint32_t pid);
  ~XWindow();
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  xcb_window_t id() const { return window_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
};

// Unmaps (hides) a window of another client.
void UnmapWindow(xcb_window_t window);

// Read back from the X server on a connection of their own, to `display` (":1") or to $DISPLAY
// when null: whether a window is mapped and viewable, which window has the input focus, and a
// window's EWMH name (_NET_WM_NAME, what taskbars show). False, 0 and "" without a display.
bool IsViewable(xcb_window_t window, const char* display = nullptr);
xcb_window_t FocusWindow(const char* display = nullptr);
std::string EwmhName(xcb_window_t window, const char* display = nullptr);

}  // namespace rivu::test
