/*
 * Writes and reads the delta's header as a zstd skippable frame of little-endian fields, and
 * derives the frame's window log. FormatDeltaHeader always writes the second form.
 * ParseDeltaHeader also accepts the first form, which has two sizes, a 32-byte fixed part and no
 * novel bytes. DeltaWindowLog gives the same log from a header for making and for applying.
 */
#include "delta/delta_format.h"

#include <zstd.h>

namespace rivu::delta {

namespace {

constexpr uint32_t kSkippableMagic = 0x184D2A5D;
constexpr std::string_view kFirstTag = "RIVUDLT1", kTag = "RIVUDLT2";
// First form: the 8-byte tag plus two 8-byte sizes make 24 bytes, and with the magic and length
// fields the header is 32 bytes.
constexpr uint32_t kFirstPayloadSize = 24;
constexpr size_t kFirstHeaderSize = 32;
// The payload of the current form: the tag and four sizes, then the novel bytes' stream.
constexpr uint64_t kFixedPayloadSize = kDeltaHeaderSize - 8;

// Appends the low `bytes` bytes least significant first: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from the highest byte down, shifting each in; the caller ensures `at + bytes` lies within
// `in`.
uint64_t GetLittleEndian(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  }
  return value;
}

}  // namespace

// The smallest power of two holding the old, novel and new bytes, capped at zstd's upper bound.
// Example: 100 MiB old, 1 MiB novel and 100 MiB new give a reach of 201 MiB, so the log is 28 (256
// MiB).
int DeltaWindowLog(const DeltaHeader& header) {
  const uint64_t reach = header.oldSize + header.novelSize + header.newSize;
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  int log = bounds.lowerBound;
  while (log < bounds.upperBound && (uint64_t{1} << log) < reach) ++log;
  return log;
}

std::string FormatDeltaHeader(const DeltaHeader& header) {
  std::string out;
  PutLittleEndian(out, kSkippableMagic, 4);
  PutLittleEndian(out, kFixedPayloadSize + header.novelPackedSize, 4);
  out += kTag;
  PutLittleEndian(out, header.oldSize, 8);
  PutLittleEndian(out, header.newSize, 8);
  PutLittleEndian(out, header.novelSize, 8);
  PutLittleEndian(out, header.novelPackedSize, 8);
  return out;
}

std::optional<DeltaHeader> ParseDeltaHeader(std::string_view bytes) {
  // 32 bytes are enough to read the magic, the payload size, the tag and both content sizes in
  // either form.
  if (bytes.size() < kFirstHeaderSize || GetLittleEndian(bytes, 0, 4) != kSkippableMagic) {
    return std::nullopt;
  }
  const uint64_t payloadSize = GetLittleEndian(bytes, 4, 4);
  const std::string_view tag = bytes.substr(8, kTag.size());
  DeltaHeader header;
  header.oldSize = GetLittleEndian(bytes, 16, 8);
  header.newSize = GetLittleEndian(bytes, 24, 8);
  // The first form is recognized by its tag and an exact payload of 24; its novel sizes stay zero.
  if (tag == kFirstTag && payloadSize == kFirstPayloadSize) {
    header.fixedSize = kFirstHeaderSize;
    return header;
  }
  // Only the second form needs the full 48 bytes for its two novel sizes.
  if (tag != kTag || bytes.size() < kDeltaHeaderSize) return std::nullopt;
  header.novelSize = GetLittleEndian(bytes, 32, 8);
  header.novelPackedSize = GetLittleEndian(bytes, 40, 8);
  // The novel bytes are part of the new content, and their stream is the rest of the payload.
  if (header.novelSize > header.newSize ||
      payloadSize != kFixedPayloadSize + header.novelPackedSize ||
      (header.novelSize > 0) != (header.novelPackedSize > 0)) {
    return std::nullopt;
  }
  return header;
}

}  // namespace rivu::delta
