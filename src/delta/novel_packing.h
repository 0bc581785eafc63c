#pragma once
// How a delta packs its new bytes (either form): an LZMA-alone stream at xz -6's settings, with
// a dictionary no larger than the bytes need and at most kMaxPackingDictionary, so that the
// encoder takes at most about 200 MiB and the player's decoder no more than the dictionary.
#include <cstdint>
#include <string>
#include <string_view>

namespace rivu::delta {

inline constexpr uint32_t kMaxPackingDictionary = uint32_t{16} << 20;

// The stream for `bytes` ("" for none). Throws rivu::Error when the encoder fails.
std::string PackNovelBytes(std::string_view bytes);

}  // namespace rivu::delta
