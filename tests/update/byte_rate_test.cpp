/*
 * Checks ParseByteRate: digits with an optional K, M or G in either case as powers of 1024, and an
 * optional B, /s and outer blanks are accepted; signs, fractions, other letters and inner blanks
 * give nullopt, and 1048576G is the largest G value accepted.
 */
#include "app/state/byte_rate.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(ByteRate, SuffixesAndRefusals) {
  struct Case {
    const char* text;
    std::optional<uint64_t> rate;
  } cases[] = {
      {"5M", 5ull << 20},
      {"800K", 800ull << 10},
      {"1G", 1ull << 30},
      {"250000", 250000},
      {"5m", 5ull << 20},
      {" 5MB ", 5ull << 20},
      {"5M/s", 5ull << 20},
      {"0", 0},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-5M", std::nullopt},
      {"1.5M", std::nullopt},
      {"5X", std::nullopt},
      {"5 M", std::nullopt},
      {"99999999999G", std::nullopt},
      {"1048576G", 1ull << 50},
      {"1048577G", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseByteRate(c.text), c.rate) << c.text;
}

}  // namespace
}  // namespace rivu
