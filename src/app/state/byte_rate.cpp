/*
 * Trims blanks and tabs, reads the leading decimal digits as the count, then strips an optional
 * "/s" and then "B" and maps the letter left to a binary shift.
 */
#include "app/state/byte_rate.h"

#include <algorithm>

#include "platform/decimal.h"

namespace rivu {

std::optional<uint64_t> ParseByteRate(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // find_first_not_of returns npos when every character is a digit; min clamps that to the size,
  // so "250000" is all count and leaves no unit.
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  const std::optional<uint64_t> number = ParseDecimal(text.substr(0, digits), uint64_t{1} << 50);
  if (!number) return std::nullopt;
  const uint64_t value = *number;
  std::string_view unit = text.substr(digits);
  // The suffixes come off only in this order: "5MB/s" parses, while "5M/sB" leaves "M/s" and
  // fails.
  if (unit.size() >= 2 && unit.substr(unit.size() - 2) == "/s") unit.remove_suffix(2);
  if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.remove_suffix(1);
  unsigned shift = 0;
  if (unit == "K" || unit == "k") {
    shift = 10;
  } else if (unit == "M" || unit == "m") {
    shift = 20;
  } else if (unit == "G" || unit == "g") {
    shift = 30;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // The cap also holds after scaling: with shift 20 the most is 2^30 M, which gives exactly 2^50.
  if (value > ((uint64_t{1} << 50) >> shift)) return std::nullopt;
  return value << shift;
}

}  // namespace rivu
