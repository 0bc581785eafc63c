/*
 * Backs the desktop interface with an in-memory window list: Add fills it, the lookups read it,
 * and each changing call only appends a line to the log tests compare.
 */
#include "fake_desktop.h"

namespace rivu::test {

WindowId FakeDesktop::Add(TopLevelWindow window) {
  // Id 0 means none was given: the window gets its 1-based position.
  if (window.id == 0) window.id = static_cast<WindowId>(windows_.size() + 1);
  windows_.push_back(window);
  return window.id;
}

WindowId FakeDesktop::FindWindowByTitle(const std::string& title) {
  for (const auto& w : windows_)
    if (w.title == title) return w.id;
  // 0 when no title matches exactly.
  return 0;
}

void FakeDesktop::ShowRestore(WindowId window) {
  log_.push_back("restore " + std::to_string(window));
}

void FakeDesktop::Show(WindowId window) {
  log_.push_back("show " + std::to_string(window) +
                 (animation_ ? " animation=on" : " animation=off"));
}

void FakeDesktop::BringToFront(WindowId window) {
  log_.push_back("front " + std::to_string(window));
}

void FakeDesktop::SetTaskbarTitle(WindowId window, const std::string& title) {
  log_.push_back("taskbar-title " + std::to_string(window) + " " + title);
}

void FakeDesktop::SetMinimizeAnimation(bool on) {
  animation_ = on;
  log_.push_back(on ? "animation on" : "animation off");
}

}  // namespace rivu::test
