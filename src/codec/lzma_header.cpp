/*
 * Packs and unpacks the header fields byte by byte in little-endian order, whatever the host's
 * byte order.
 */
#include "codec/lzma_header.h"

namespace rivu {

bool DecodeLzmaProperties(const unsigned char bytes[kLzmaPropertiesSize], TLzmaProperties& props) {
  const uint32_t b = bytes[0];
  // 224 = (4 * 5 + 4) * 9 + 8, the byte for pb 4, lp 4, lc 8.
  if (b > (4 * 5 + 4) * 9 + 8) return false;
  uint32_t dict = 0;
  for (int i = 0; i < 4; ++i) dict |= uint32_t{bytes[1 + i]} << (8 * i);
  if (dict >= 0x80000000u) return false;
  props.lc = b % 9;
  props.lp = (b / 9) % 5;
  // For example, byte 93 gives lc 93 % 9 = 3, lp 10 % 5 = 0, and pb 93 / 45 = 2.
  props.pb = b / 45;
  props.dictionarySize = dict;
  return props.lc + props.lp <= 4;
}

void EncodeLzmaProperties(const TLzmaProperties& props, unsigned char bytes[kLzmaPropertiesSize]) {
  // The inverse of DecodeLzmaProperties; each value must be in range, because the sum is cut to
  // one byte.
  bytes[0] = static_cast<unsigned char>((props.pb * 5 + props.lp) * 9 + props.lc);
  for (int i = 0; i < 4; ++i) {
    bytes[1 + i] = static_cast<unsigned char>(props.dictionarySize >> (8 * i));
  }
}

uint64_t ReadLittleEndian64(const unsigned char bytes[kLzmaSizeFieldSize]) {
  uint64_t value = 0;
  for (int i = 0; i < kLzmaSizeFieldSize; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

void WriteLittleEndian64(uint64_t value, unsigned char bytes[kLzmaSizeFieldSize]) {
  for (int i = 0; i < kLzmaSizeFieldSize; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace rivu
