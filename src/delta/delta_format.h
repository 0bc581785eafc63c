#pragma once
// The delta file. A delta turns one exact old content into one exact new content:
//
//   a zstd skippable frame (magic 0x184D2A5D, 24 bytes of payload):
//       "RIVUDLT1", the old content's size and the new content's size (64-bit little-endian)
//   one zstd frame, made in patch-from mode (the old content is the frame's reference prefix),
//       with the new content's size and a checksum of it in the frame
//
// and nothing after it. `zstd -d --patch-from=OLD DELTA` reads it too (it skips the first
// frame). The header lets a mismatched base be refused before any decoding; the frame's
// checksum catches a base of the right size with the wrong bytes, and a damaged delta.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rivu::delta {

inline constexpr size_t kDeltaHeaderSize = 32;

// zstd's largest window is 2 GiB, and a patch-from window must hold the larger of the two
// contents: deltas exist only between files below this size (the caller sends the full file
// for larger ones).
inline constexpr uint64_t kMaxDeltaFileSize = (uint64_t{1} << 31) - 1;

struct DeltaHeader {
  uint64_t oldSize = 0;
  uint64_t newSize = 0;
};

// The 32 header bytes.
std::string FormatDeltaHeader(const DeltaHeader& header);
// The header at the start of `bytes`, or nothing when `bytes` does not start with one.
std::optional<DeltaHeader> ParseDeltaHeader(std::string_view bytes);

}  // namespace rivu::delta
