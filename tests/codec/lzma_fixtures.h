#pragma once
// Small builders for LZMA-alone test streams and a shell runner for the xz and rivu-lzma
// processes the tests compare against.
#include <cstdint>
#include <string>

namespace rivu::test {

// LZMA-coded data (no header) made by liblzma's raw LZMA1 encoder.
// `presetDictionary` primes the encoder's window, so that its first matches reach back into
// data the decoder has never seen: a corrupt stream that is otherwise well formed.
struct TRawLzmaOptions {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t dictionarySize = 1u << 16;
  bool endMarker = true;
  std::string presetDictionary;
};
std::string RawLzma(const std::string& plain, const TRawLzmaOptions& options = {});

// The 13-byte header: properties byte, dictionary size, 64-bit size.
std::string LzmaHeader(unsigned propertiesByte, uint32_t dictionarySize, uint64_t size);

// Text-like bytes (words, numbers, lines), deterministic for a seed.
std::string TextLike(size_t size, uint32_t seed = 1);

}  // namespace rivu::test
