#pragma once
// The signed 32-bit conversion used for the manifest's numeric fields.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rivu {

// Reads text as a signed 32-bit integer: leading blanks (U+0020), at most one sign, then
// decimal digits, or hexadecimal digits after "$", "0x" or "0X". Empty text, a sign or prefix
// without digits, trailing blanks, any other character or a value outside the range give
// nothing. Decimal values must lie in -2147483648..2147483647; a hexadecimal number is a
// 32-bit pattern (up to FFFFFFFF, so "$FFFFFFFF" is -1), negated when a minus precedes it.
std::optional<int32_t> ParseManifestNumber(std::u16string_view text);

}  // namespace rivu
