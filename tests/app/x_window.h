#pragma once
// A top-level X11 window made by a test on its own connection, with the class, title and
// process id the test chooses; destroyed with the object.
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

}  // namespace rivu::test
