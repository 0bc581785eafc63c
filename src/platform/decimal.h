#pragma once
// Decimal numbers from text that comes from outside (settings, the server, the command line,
// the system): the one way the programs read them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rivu {

// The value of `text` when it is a plain decimal number no greater than `max`: one or more
// ASCII digits and nothing else (no sign, no blanks, no base prefix). Nothing otherwise,
// also on overflow.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max = UINT64_MAX);

}  // namespace rivu
