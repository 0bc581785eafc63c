/*
 * Checks that ParseDecimal accepts only a non-empty run of ASCII digits whose value is at most
 * max, leading zeros allowed, and gives nullopt for signs, blanks, a hex prefix, other characters,
 * an embedded NUL, or a value above max or beyond 64 bits.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rivu {
namespace {

TEST(ParseDecimal, DigitsOnlyAndWithinTheLimit) {
  struct Case {
    std::string text;
    uint64_t max;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", UINT64_MAX, 0},
      {"42", UINT64_MAX, 42},
      {"007", UINT64_MAX, 7},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},  // beyond 64 bits
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"", UINT64_MAX, std::nullopt},
      {"-1", UINT64_MAX, std::nullopt},
      {"+1", UINT64_MAX, std::nullopt},
      {" 1", UINT64_MAX, std::nullopt},
      {"1 ", UINT64_MAX, std::nullopt},
      {"0x10", UINT64_MAX, std::nullopt},
      {"12a", UINT64_MAX, std::nullopt},
      {std::string("1\0"
                   "2",
                   3),
       UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(ParseDecimal(c.text, c.max), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace rivu
