#pragma once
// An Xvfb X server of the test's own on a free display, for the tests that need a real X
// display (Chromium renders into real windows). Xvfb picks the display itself (-displayfd),
// so parallel test programs never collide. Its screen is 1024x768 unless $RIVU_XVFB_SCREEN
// names another size ("1280x1024x24").
#include <sys/types.h>

#include <string>

namespace rivu::test {

class XvfbDisplay {
 public:
  // Starts Xvfb and waits until it accepts clients; throws std::runtime_error when it cannot.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N"
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace rivu::test
