/*
 * Converts between sys_seconds and the fixed 20-character UTC form with std::chrono calendar
 * types; parsing reads each numeric field through ParseDecimal and refuses any text that is not a
 * real date and time.
 */
#include "trust/utc_time.h"

#include <cstdio>

#include "platform/decimal.h"

namespace rivu::trust {

namespace {

bool Digits(std::string_view text, size_t pos, size_t count, int& value) {
  const std::optional<uint64_t> number = ParseDecimal(text.substr(pos, count));
  if (!number) return false;
  // The count is at most 4, so the value is at most 9999 and fits an int.
  value = static_cast<int>(*number);  // at most a few digits
  return true;
}

}  // namespace

Seconds NowUtc() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string FormatUtcTime(Seconds time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  // time - day is the seconds since midnight, 0 to 86399; for example 65109 splits into 18:05:09.
  const hh_mm_ss clock(time - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<Seconds> ParseUtcTime(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  int y, mo, d, h, mi, s;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) ||
      !Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  // ok() refuses impossible dates such as 2027-02-30 and months above 12; a second of 60 and years
  // before 1970 are refused too.
  if (y < 1970 || !date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_days(date) + hours(h) + minutes(mi) + seconds(s);
}

}  // namespace rivu::trust
