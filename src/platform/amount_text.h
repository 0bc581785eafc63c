#pragma once
// Amounts written for people: a size or a rate in units of 1024, and a time left. The words
// are the caller's (the window writes Russian, the tools English); the rules are one.
#include <cstddef>
#include <string>

namespace rivu {

// `value` divided by 1024 until it is below 1024 or the last of `units` units is reached.
struct ScaledAmount {
  double value = 0;
  size_t unit = 0;  // 0: the value as given
};
ScaledAmount ScaleBy1024(double value, size_t units);

// The words of a time left.
struct TimeWords {
  const char* second;
  const char* minute;
  const char* hour;
};

// Whole seconds (at least 1) under a minute, then whole minutes rounded up, then hours and
// minutes: "40 s", "3 min", "2 h 5 min" (with the English words).
std::string TimeLeftText(double seconds, const TimeWords& words);

}  // namespace rivu
