/*
 * Formatting helpers with no state of their own; the caller gives the words.
 */
#include "platform/amount_text.h"

#include <algorithm>
#include <cmath>

namespace rivu {

ScaledAmount ScaleBy1024(double value, size_t units) {
  ScaledAmount scaled{value, 0};
  while (scaled.value >= 1024.0 && scaled.unit + 1 < units) {
    scaled.value /= 1024.0;
    ++scaled.unit;
  }
  return scaled;
}

std::string TimeLeftText(double seconds, const TimeWords& words) {
  // The time is rounded up after raising it to at least one second: 0.2 gives 1, and 59.1 gives
  // 60, which moves to the minute branch.
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 1.0)));
  if (whole < 60) return std::to_string(whole) + " " + words.second;
  // Minutes are rounded up as well: 61 seconds gives 2 minutes, and 3601 seconds gives 61 minutes,
  // shown as 1 hour and 1 minute.
  const long long minutes = (whole + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " " + words.minute;
  const long long hours = minutes / 60, rest = minutes % 60;
  return std::to_string(hours) + " " + words.hour +
         (rest ? " " + std::to_string(rest) + " " + words.minute : "");
}

}  // namespace rivu
