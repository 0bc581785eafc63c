/*
 * Writes and reads the copy form's fixed-width fields, all little-endian, and extends a CRC-64
 * over the new content through liblzma's lzma_crc64.
 */
#include "delta/copy_format.h"

#include <lzma.h>

namespace rivu::delta {

namespace {

constexpr std::string_view kCopyTag = "RIVUDLT3";

// Appends the low `bytes` bytes of value, least significant first; Put(out, 0x0102, 2) appends
// 0x02 then 0x01.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Assembles from the most significant byte down, which inverts Put; in must hold at + bytes bytes.
uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  }
  return value;
}

}  // namespace

std::string FormatCopyHeader(const CopyHeader& header) {
  std::string out(kCopyTag);
  Put(out, header.oldSize, 8);
  Put(out, header.newSize, 8);
  return out;
}

std::optional<CopyHeader> ParseCopyHeader(std::string_view bytes) {
  // Returns nothing for short input or another tag. Otherwise the two sizes sit at offsets 8 and
  // 16, after the 8-byte tag.
  if (bytes.size() < kCopyHeaderSize || bytes.substr(0, kCopyTag.size()) != kCopyTag) {
    return std::nullopt;
  }
  return CopyHeader{Get(bytes, 8, 8), Get(bytes, 16, 8)};
}

std::string FormatSegmentHeader(const SegmentHeader& header) {
  std::string out;
  Put(out, header.records, 4);
  Put(out, header.novel, 4);
  Put(out, header.packedSize, 8);
  return out;
}

SegmentHeader ParseSegmentHeader(std::string_view bytes) {
  return {static_cast<uint32_t>(Get(bytes, 0, 4)), static_cast<uint32_t>(Get(bytes, 4, 4)),
          Get(bytes, 8, 8)};
}

void AppendCopyRecord(std::string& out, const CopyRecord& record) {
  Put(out, record.novel, 4);
  Put(out, record.offset, 8);
  Put(out, record.copy, 8);
}

CopyRecord ParseCopyRecord(std::string_view bytes) {
  // Offsets 0, 4 and 12 follow AppendCopyRecord: novel (4 bytes), offset (8), copy (8), making 20
  // bytes.
  return {static_cast<uint32_t>(Get(bytes, 0, 4)), Get(bytes, 4, 8), Get(bytes, 12, 8)};
}

std::string FormatChecksum(uint64_t crc) {
  std::string out;
  Put(out, crc, 8);
  return out;
}

uint64_t ParseChecksum(std::string_view bytes) {
  return Get(bytes, 0, 8);
}

uint64_t ContinueChecksum(uint64_t crc, std::string_view bytes) {
  // Takes the previous CRC, so pieces fed in turn give the CRC of the whole.
  return lzma_crc64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), crc);
}

}  // namespace rivu::delta
