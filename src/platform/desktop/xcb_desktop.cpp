#include "platform/desktop/xcb_desktop.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace rivu {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Wrap(T* reply) {
  return Reply<T>(reply, &std::free);
}

// _NET_WM_STATE actions.
constexpr std::uint32_t kStateRemove = 0;
// _NET_ACTIVE_WINDOW source indication: a pager or similar tool acting for the user, which
// window managers honour without focus-stealing prevention.
constexpr std::uint32_t kSourcePager = 2;

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
  auto reply = Wrap(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!reply) return {};
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  return std::vector<xcb_window_t>(children,
                                   children + xcb_query_tree_children_length(reply.get()));
}

bool HasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  auto reply = Wrap(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

// The client window at or below `window` (up to `depth` levels down): the first that carries
// WM_STATE, which window managers set on the windows of programs, never on their frames.
// 0 when none does.
xcb_window_t ClientAtOrBelow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState,
                             int depth) {
  if (HasProperty(c, window, wmState)) return window;
  if (depth == 0) return 0;
  for (xcb_window_t child : Children(c, window))
    if (xcb_window_t client = ClientAtOrBelow(c, child, wmState, depth - 1)) return client;
  return 0;
}

}  // namespace

XcbDesktop::XcbDesktop(const char* display) {
  xcb_connection_t* c = xcb_connect(display, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return;
  }
  connection_ = c;
  root_ = it.data->root;
}

XcbDesktop::~XcbDesktop() {
  if (connection_) xcb_disconnect(connection_);
}

xcb_atom_t XcbDesktop::Atom(const char* name) {
  auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  auto reply = Wrap(xcb_intern_atom_reply(connection_, cookie, nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<std::string> XcbDesktop::Property(WindowId window, xcb_atom_t property,
                                                xcb_atom_t type) {
  auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 1 << 20);
  auto reply = Wrap(xcb_get_property_reply(connection_, cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  int length = xcb_get_property_value_length(reply.get());
  const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(value, value + length);
}

std::vector<WindowId> XcbDesktop::WindowList() {
  std::vector<WindowId> out;
  if (auto list = Property(root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
    out.resize(list->size() / sizeof(WindowId));
    std::memcpy(out.data(), list->data(), out.size() * sizeof(WindowId));
    return out;
  }
  // No client list: the root's children. A window manager that keeps no list may still frame
  // the programs' windows (Weston's for Xwayland does): a frame stands for the client window
  // inside it, the one that carries WM_STATE. Windows no manager looks after stand for
  // themselves.
  const xcb_atom_t wmState = Atom("WM_STATE");
  for (xcb_window_t child : Children(connection_, root_)) {
    const xcb_window_t client = ClientAtOrBelow(connection_, child, wmState, 2);
    out.push_back(client ? client : child);
  }
  return out;
}

TopLevelWindow XcbDesktop::Describe(WindowId window) {
  TopLevelWindow w;
  w.id = window;
  if (auto wmClass = Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
    // "instance\0class\0": the class is the second string.
    size_t end = wmClass->find('\0');
    if (end != std::string::npos) {
      std::string rest = wmClass->substr(end + 1);
      w.className = rest.substr(0, rest.find('\0'));
    }
  }
  if (auto name = Property(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING")))
    w.title = *name;
  else if (auto legacy = Property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY))
    w.title = *legacy;
  if (auto pid = Property(window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      pid && pid->size() >= sizeof(std::uint32_t))
    std::memcpy(&w.pid, pid->data(), sizeof(std::uint32_t));
  return w;
}

std::vector<TopLevelWindow> XcbDesktop::TopLevelWindows() {
  std::vector<TopLevelWindow> out;
  if (!connection_) return out;
  for (WindowId id : WindowList()) out.push_back(Describe(id));
  return out;
}

WindowId XcbDesktop::FindWindowByTitle(const std::string& title) {
  for (const auto& w : TopLevelWindows())
    if (w.title == title || IcccmName(w.id) == title) return w.id;
  return 0;
}

std::string XcbDesktop::IcccmName(WindowId window) {
  if (!connection_) return {};
  return Property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY).value_or("");
}

void XcbDesktop::SetTaskbarTitle(WindowId window, const std::string& title) {
  if (!connection_ || window == 0) return;
  const xcb_atom_t utf8 = Atom("UTF8_STRING");
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom(name), utf8, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
  xcb_flush(connection_);
}

void XcbDesktop::SendToRoot(WindowId window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                            std::uint32_t d2) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

void XcbDesktop::Show(WindowId window) {
  if (!connection_ || window == 0) return;
  xcb_map_window(connection_, window);
  xcb_flush(connection_);
}

void XcbDesktop::ShowRestore(WindowId window) {
  if (!connection_ || window == 0) return;
  // Mapping an iconic window asks the window manager to restore it; the hidden state that
  // EWMH window managers keep for minimised windows is cleared explicitly as well.
  xcb_map_window(connection_, window);
  SendToRoot(window, Atom("_NET_WM_STATE"), kStateRemove, Atom("_NET_WM_STATE_HIDDEN"), 0);
  xcb_flush(connection_);
}

void XcbDesktop::BringToFront(WindowId window) {
  if (!connection_ || window == 0) return;
  SendToRoot(window, Atom("_NET_ACTIVE_WINDOW"), kSourcePager, XCB_CURRENT_TIME, 0);
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // Without a window manager the focus is ours to give; a window that is not viewable yet
  // (its map request still with the window manager) refuses it, which is harmless.
  auto cookie =
      xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  std::free(xcb_request_check(connection_, cookie));
  xcb_flush(connection_);
}

}  // namespace rivu
