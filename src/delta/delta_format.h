#pragma once
// The delta file. A delta turns one exact old content into one exact new content:
//
//   a zstd skippable frame (magic 0x184D2A5D) whose payload is
//       "RIVUDLT2", the old content's size, the new content's size, the size of the new
//       content's novel bytes (those found nowhere in the old content) and the size of their
//       LZMA-alone stream (64-bit little-endian each), then that stream
//   one zstd frame whose reference prefix is the novel bytes followed by the old content, with
//       the new content's size and a checksum of it in the frame
//
// and nothing after it. The novel bytes travel LZMA-compressed, tighter than zstd packs them,
// and the frame copies them and the unchanged stretches from its reference. The header lets a
// mismatched base be refused before any decoding; the frame's checksum catches a base of the
// right size with the wrong bytes, and a damaged delta.
//
// The first form of the file, "RIVUDLT1" (24 bytes of payload: the two content sizes), has no
// novel bytes: its frame's reference prefix is the old content alone, and `zstd -d
// --patch-from=OLD DELTA` decodes it. Deltas are read in either form and made in the second
// (for files up to 1 GiB; larger ones get the copy form, copy_format.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rivu::delta {

// The header's fixed part in the current form (the novel bytes' stream follows it).
inline constexpr size_t kDeltaHeaderSize = 48;

// zstd's largest window is 2 GiB, and a patch-from window must hold the larger of the two
// contents: deltas in this form exist only between files below this size (larger ones get the
// copy form, copy_format.h).
inline constexpr uint64_t kMaxDeltaFileSize = (uint64_t{1} << 31) - 1;

// The most novel bytes one delta carries. The player holds them in memory while the delta is
// applied, so a delta that declares more is refused as damaged before anything is allocated,
// and the publisher makes none (a file with more new content travels whole).
inline constexpr uint64_t kMaxNovelBytes = uint64_t{64} << 20;

struct DeltaHeader {
  uint64_t oldSize = 0;
  uint64_t newSize = 0;
  uint64_t novelSize = 0;               // the novel bytes, decoded
  uint64_t novelPackedSize = 0;         // their LZMA-alone stream, which follows the fixed part
  size_t fixedSize = kDeltaHeaderSize;  // where that stream starts: 32 in the first form

  // Where the zstd frame starts.
  uint64_t FrameOffset() const { return fixedSize + novelPackedSize; }
};

// The window log of a delta's frame: the smallest whose window reaches from the end of the new
// content back to the start of its reference (the novel bytes and the old content), within
// zstd's range (the same for making and for decoding). zstd makes it smaller where the frame
// needs less, and a decoder never buffers more than the new content.
int DeltaWindowLog(const DeltaHeader& header);

// The header's fixed part in the current form (kDeltaHeaderSize bytes); the novel bytes'
// stream of `header.novelPackedSize` bytes must follow it.
std::string FormatDeltaHeader(const DeltaHeader& header);
// The header at the start of `bytes` (either form; its fixed part is enough), or nothing when
// `bytes` does not start with one or its sizes contradict each other.
std::optional<DeltaHeader> ParseDeltaHeader(std::string_view bytes);

}  // namespace rivu::delta
