#pragma once
// A transfer rate as people write it: "5M", "800K", "1G" or plain bytes ("250000"), in bytes
// per second; K, M and G are 1024, 1024² and 1024³ (lower case too, with an optional "B" or
// "/s" after them: "5MB", "5M/s").
#include <cstdint>
#include <optional>
#include <string_view>

namespace rivu {

// The rate in bytes per second; nullopt for text that is no rate (empty, negative, a fraction,
// an unknown unit, or more than 2^50).
std::optional<uint64_t> ParseByteRate(std::string_view text);

}  // namespace rivu
