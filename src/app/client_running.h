#pragma once
// The test for a running game client over the desktop's top-level windows.
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace rivu {

// Class names and titles take part up to this many bytes (the rest is never looked at).
inline constexpr size_t kWindowTextLimit = 254;

// "Class Name = <class>; Title = <title>; HWND = <id>; Pid = <pid>", class and title cut to
// kWindowTextLimit bytes.
std::string describewindow(const TopLevelWindow& window);

// One description line per top-level window, in the desktop's order.
std::vector<std::string> DescribeWindows(Desktop& desktop);

// True when some top-level window's description holds the client marker, ASCII letter case
// ignored (other bytes, Cyrillic included, must match exactly).
bool clientrunning(Desktop& desktop);

}  // namespace rivu
