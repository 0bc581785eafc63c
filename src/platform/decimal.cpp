#include "platform/decimal.h"

#include <charconv>
#include <system_error>

namespace rivu {

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
  const char* const end = text.data() + text.size();
  uint64_t value = 0;
  // from_chars reads no sign and no blanks for an unsigned type: only the digits are left to
  // check, and that they are all of the text.
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

}  // namespace rivu
