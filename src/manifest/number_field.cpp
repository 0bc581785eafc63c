/*
 * Reads a manifest number by building its size in 64 bits and checking the range after every
 * digit, so no step can overflow.
 */
#include "manifest/number_field.h"

namespace rivu {

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseManifestNumber(std::u16string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return std::nullopt;  // no digits

  uint64_t magnitude = 0;
  if (hex) {
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      // The check runs after every digit, so "$100000000" fails at its ninth digit, while leading
      // zeros, as in "$000000001", never raise the value.
      if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negation wraps modulo 2^32: "-$1" gives 0xFFFFFFFF, which is -1, and "-$FFFFFFFF" gives 1.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  for (; i < n; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - u'0');
    // The limit is 2147483648 rather than 2147483647 so that "-2147483648" can parse; the positive
    // case is refused just below.
    if (magnitude > 2147483648ull) return std::nullopt;
  }
  if (!negative && magnitude > 2147483647ull) return std::nullopt;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                  : static_cast<int32_t>(magnitude);
}

}  // namespace rivu
