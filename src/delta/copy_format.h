#pragma once
// The copy form of the delta file, for files of any size: the new content as a list of copies
// from the old content and new bytes, cut into segments that each hold a bounded part of it.
//
//   "RIVUDLT3", the old content's size, the new content's size     (24 bytes)
//   segments, each:
//       the number of its records, the number of its new bytes      (32-bit little-endian)
//       the size of its LZMA-alone stream                           (64-bit little-endian)
//       that stream, which decodes to the records (20 bytes each) followed by the new bytes
//   an end: 16 zero bytes (a segment of nothing), then the CRC-64 of the new content
//
// and nothing after it. A record says: write the next NOVEL new bytes of the segment, then
// COPY bytes of the old content from OFFSET (NOVEL 32-bit, OFFSET and COPY 64-bit, little-
// endian). The new content is the records of every segment carried out in order.
//
// A segment holds at most kMaxSegmentRecords records and kMaxSegmentNovel new bytes, so a
// player holds one decoded segment at a time whatever the file's size, and the old content is
// read where the copies point. Older players read only the zstd forms (delta_format.h): to
// them a delta in this form is not a delta, and they download the full file instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rivu::delta {

inline constexpr size_t kCopyHeaderSize = 24;
inline constexpr size_t kSegmentHeaderSize = 16;
inline constexpr size_t kCopyRecordSize = 20;
inline constexpr size_t kCopyEndSize = kSegmentHeaderSize + 8;
inline constexpr uint32_t kMaxSegmentRecords = uint32_t{1} << 16;
inline constexpr uint32_t kMaxSegmentNovel = uint32_t{8} << 20;
// The most one segment decodes to.
inline constexpr uint64_t kMaxSegmentBytes =
    uint64_t{kMaxSegmentRecords} * kCopyRecordSize + kMaxSegmentNovel;

struct CopyHeader {
  uint64_t oldSize = 0;
  uint64_t newSize = 0;
};

struct SegmentHeader {
  uint32_t records = 0;
  uint32_t novel = 0;
  uint64_t packedSize = 0;

  bool IsEnd() const { return records == 0 && novel == 0 && packedSize == 0; }
  // What its stream decodes to.
  uint64_t DecodedSize() const { return uint64_t{records} * kCopyRecordSize + novel; }
};

struct CopyRecord {
  uint32_t novel = 0;
  uint64_t offset = 0;
  uint64_t copy = 0;
};

std::string FormatCopyHeader(const CopyHeader& header);
// The header at the start of `bytes`, or nothing when `bytes` does not start with one.
std::optional<CopyHeader> ParseCopyHeader(std::string_view bytes);

std::string FormatSegmentHeader(const SegmentHeader& header);
// `bytes` holds kSegmentHeaderSize bytes.
SegmentHeader ParseSegmentHeader(std::string_view bytes);

void AppendCopyRecord(std::string& out, const CopyRecord& record);
// `bytes` holds kCopyRecordSize bytes.
CopyRecord ParseCopyRecord(std::string_view bytes);

// The 8 bytes of a CRC-64 after the end's segment header.
std::string FormatChecksum(uint64_t crc);
uint64_t ParseChecksum(std::string_view bytes);

// The CRC-64 of `bytes` continued from `crc` (0 for the first bytes).
uint64_t ContinueChecksum(uint64_t crc, std::string_view bytes);

}  // namespace rivu::delta
