/*
 * Creates a test window and reads window state back from the X server. XWindow keeps one
 * connection for its lifetime, sets the window's class, EWMH name and pid before mapping it, and
 * destroys it on that same connection. The free functions each open their own connection through
 * Connect or xcb_connect, so they see the server's state as any other client would.
 */
#include "x_window.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace rivu::test {
namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = reply ? reply->atom : 0;
  std::free(reply);
  return atom;
}

// A connection of the reader's own, closed with the object; null when there is no display.
using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Returns an empty pointer when the display cannot be reached, so callers test it before use, and
// the connection closes on every return path.
Connection Connect(const char* display) {
  Connection c(xcb_connect(display, nullptr), &xcb_disconnect);
  if (c && xcb_connection_has_error(c.get())) c.reset();
  return c;
}

}  // namespace

XWindow::XWindow(const std::string& className, const std::string& title, std::uint32_t pid) {
  connection_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 10, 10, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // WM_CLASS holds two NUL-terminated strings, instance first and class second: here "client" and
  // then className, with both terminators counted in the length.
  std::string wmClass = "client";
  wmClass.push_back('\0');
  wmClass += className;
  wmClass.push_back('\0');
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, static_cast<uint32_t>(wmClass.size()), wmClass.data());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                      Atom(connection_, "_NET_WM_NAME"), Atom(connection_, "UTF8_STRING"), 8,
                      static_cast<uint32_t>(title.size()), title.data());
  // _NET_WM_PID is a single 32-bit CARDINAL taken from `pid`.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, Atom(connection_, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(connection_, window_);
  // Waiting for a reply is a round trip: xcb answers requests in order, so once the reply arrives
  // the server has handled the creation, the properties and the map request.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

XWindow::~XWindow() {
  xcb_destroy_window(connection_, window_);
  // The destroy request sits in xcb's output buffer until flushed; flushing sends it before the
  // connection closes.
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

void UnmapWindow(xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_unmap_window(c, window);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  xcb_disconnect(c);
}

bool IsViewable(xcb_window_t window, const char* display) {
  Connection c = Connect(display);
  if (!c || window == 0) return false;
  auto* reply =
      xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr);
  const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return viewable;
}

xcb_window_t FocusWindow(const char* display) {
  Connection c = Connect(display);
  if (!c) return 0;
  auto* reply = xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr);
  const xcb_window_t focus = reply ? reply->focus : 0;
  std::free(reply);
  return focus;
}

std::string EwmhName(xcb_window_t window, const char* display) {
  Connection c = Connect(display);
  if (!c) return {};
  // The length argument counts 32-bit units, so up to 4 MiB of name is read in one reply.
  auto* reply =
      xcb_get_property_reply(c.get(),
                             xcb_get_property(c.get(), 0, window, Atom(c.get(), "_NET_WM_NAME"),
                                              Atom(c.get(), "UTF8_STRING"), 0, 1 << 20),
                             nullptr);
  std::string name;
  // A type of None means the window has no such property, which gives an empty name.
  if (reply && reply->type != XCB_ATOM_NONE) {
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    name.assign(value, value + xcb_get_property_value_length(reply));
  }
  std::free(reply);
  return name;
}

}  // namespace rivu::test
