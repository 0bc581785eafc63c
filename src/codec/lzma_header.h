#pragma once
// The 13-byte header of an LZMA-alone (".lzma") stream, all numbers little-endian:
//   offset 0, 1 byte:  properties, (pb * 5 + lp) * 9 + lc
//   offset 1, 4 bytes: dictionary size
//   offset 5, 8 bytes: decoded size; all bits set means unknown (the data ends with a marker)
#include <cstdint>

namespace rivu {

constexpr int kLzmaPropertiesSize = 5;
constexpr int kLzmaSizeFieldSize = 8;
constexpr uint64_t kLzmaUnknownSize = UINT64_MAX;
// The decoder's window is never smaller than this.
constexpr uint32_t kLzmaMinWindow = 4096;

struct TLzmaProperties {
  uint32_t lc = 3;
  uint32_t lp = 0;
  uint32_t pb = 2;
  uint32_t dictionarySize = 1u << 23;
};

// Reads the five properties bytes. False when they are refused: a properties byte above 224,
// a dictionary size of 2^31 or more, or lc + lp above 4 (which liblzma cannot decode).
bool DecodeLzmaProperties(const unsigned char bytes[kLzmaPropertiesSize], TLzmaProperties& props);
void EncodeLzmaProperties(const TLzmaProperties& props, unsigned char bytes[kLzmaPropertiesSize]);

uint64_t ReadLittleEndian64(const unsigned char bytes[kLzmaSizeFieldSize]);
void WriteLittleEndian64(uint64_t value, unsigned char bytes[kLzmaSizeFieldSize]);

}  // namespace rivu
