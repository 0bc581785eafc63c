#pragma once
// The desktop of an X11 session, through xcb.
//
// The top-level windows are the window manager's client list (_NET_CLIENT_LIST) when one is
// published, else the root window's children, where a frame a window manager put around a
// program's window stands for that window (the one carrying WM_STATE). Class name = the class part
// of WM_CLASS; title = _NET_WM_NAME (UTF-8) or WM_NAME; FindWindowByTitle matches either name;
// process id = _NET_WM_PID (0 when absent). Without a display (no DISPLAY, or the server cannot be
// reached) the list is empty and the other calls do nothing.
#include <xcb/xcb.h>

#include <optional>

#include "platform/desktop/desktop.h"

namespace rivu {

class XcbDesktop : public Desktop {
 public:
  // Connects to `display` (":1"), or to $DISPLAY when null.
  explicit XcbDesktop(const char* display = nullptr);
  ~XcbDesktop() override;
  XcbDesktop(const XcbDesktop&) = delete;
  XcbDesktop& operator=(const XcbDesktop&) = delete;

  bool Connected() const { return connection_ != nullptr; }

  std::vector<TopLevelWindow> TopLevelWindows() override;
  WindowId FindWindowByTitle(const std::string& title) override;
  // Maps the window and clears its hidden (minimised) state.
  void ShowRestore(WindowId window) override;
  void Show(WindowId window) override;
  // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), raises it and gives
  // it the input focus.
  void BringToFront(WindowId window) override;
  // Replaces _NET_WM_NAME (and _NET_WM_ICON_NAME); WM_NAME stays.
  void SetTaskbarTitle(WindowId window, const std::string& title) override;
  bool MinimizeAnimation() const override { return animation_; }
  void SetMinimizeAnimation(bool on) override { animation_ = on; }

  // A window's ICCCM name (WM_NAME), which FindWindowByTitle matches besides the title.
  std::string IcccmName(WindowId window);

 private:
  xcb_atom_t Atom(const char* name);
  std::vector<WindowId> WindowList();
  std::optional<std::string> Property(WindowId window, xcb_atom_t property, xcb_atom_t type);
  TopLevelWindow Describe(WindowId window);
  void SendToRoot(WindowId window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                  std::uint32_t d2);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  bool animation_ = false;
};

}  // namespace rivu
