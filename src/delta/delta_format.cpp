#include "delta/delta_format.h"

namespace rivu::delta {

namespace {

constexpr uint32_t kSkippableMagic = 0x184D2A5D;
constexpr uint32_t kPayloadSize = 24;
constexpr std::string_view kTag = "RIVUDLT1";

void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetLittleEndian(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  }
  return value;
}

}  // namespace

std::string FormatDeltaHeader(const DeltaHeader& header) {
  std::string out;
  PutLittleEndian(out, kSkippableMagic, 4);
  PutLittleEndian(out, kPayloadSize, 4);
  out += kTag;
  PutLittleEndian(out, header.oldSize, 8);
  PutLittleEndian(out, header.newSize, 8);
  return out;
}

std::optional<DeltaHeader> ParseDeltaHeader(std::string_view bytes) {
  if (bytes.size() < kDeltaHeaderSize || GetLittleEndian(bytes, 0, 4) != kSkippableMagic ||
      GetLittleEndian(bytes, 4, 4) != kPayloadSize || bytes.substr(8, kTag.size()) != kTag) {
    return std::nullopt;
  }
  DeltaHeader header;
  header.oldSize = GetLittleEndian(bytes, 16, 8);
  header.newSize = GetLittleEndian(bytes, 24, 8);
  return header;
}

}  // namespace rivu::delta
