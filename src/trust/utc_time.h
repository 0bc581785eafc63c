#pragma once
// Points in time as the signed update metadata writes them: "2027-01-31T18:05:09Z" (UTC, to the
// second, always this one form).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace rivu::trust {

using Seconds = std::chrono::sys_seconds;

// The current time, to the second.
Seconds NowUtc();

// "YYYY-MM-DDTHH:MM:SSZ"; years 1970 to 9999.
std::string FormatUtcTime(Seconds time);
// Exactly the form FormatUtcTime writes, with a real calendar date and time of day; nothing
// for anything else.
std::optional<Seconds> ParseUtcTime(std::string_view text);

}  // namespace rivu::trust
