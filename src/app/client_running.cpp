/*
 * Detects a running game client by turning each top-level window into one description line and
 * searching every lowered line for the lowered client marker.
 */
#include "app/client_running.h"

#include "app/app_texts.h"
#include "platform/text.h"

namespace rivu {

std::string describewindow(const TopLevelWindow& window) {
  // Class and title are cut before joining, so a marker lying beyond the first kWindowTextLimit
  // bytes of either is never seen.
  return "Class Name = " + window.className.substr(0, kWindowTextLimit) +
         "; Title = " + window.title.substr(0, kWindowTextLimit) +
         "; HWND = " + std::to_string(window.id) + "; Pid = " + std::to_string(window.pid);
}

std::vector<std::string> DescribeWindows(Desktop& desktop) {
  std::vector<std::string> lines;
  for (const auto& window : desktop.TopLevelWindows()) lines.push_back(describewindow(window));
  return lines;
}

bool clientrunning(Desktop& desktop) {
  const std::string marker = LowerAscii(kClientMarker);
  int count = 0;
  for (const auto& line : DescribeWindows(desktop))
    if (Pos(marker, LowerAscii(line)) > 0) ++count;
  return count > 0;
}

}  // namespace rivu
