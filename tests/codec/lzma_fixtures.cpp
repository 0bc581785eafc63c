/*
 * Builds inputs for the LZMA tests with liblzma. RawLzma codes plain bytes as a bare LZMA1 stream
 * with no header, and LzmaHeader builds the 13-byte header that the tests put in front of it.
 * TextLike makes repeatable word-like text, so the same seed always gives the same bytes.
 */
#include "lzma_fixtures.h"

#include <lzma.h>

#include <stdexcept>

namespace rivu::test {

std::string RawLzma(const std::string& plain, const TRawLzmaOptions& o) {
  lzma_options_lzma options{};
  // Starts from preset 6 for the tuning fields not set below, then overrides lc, lp, pb and the
  // dictionary.
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("preset");
  options.lc = o.lc;
  options.lp = o.lp;
  options.pb = o.pb;
  options.dict_size = o.dictionarySize;
  // With the LZMA1EXT filter, the end marker is written only when this flag is set.
  options.ext_flags = o.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  if (!o.presetDictionary.empty()) {
    // The preset dictionary points into the caller's string, which lives until the encode returns.
    options.preset_dict = reinterpret_cast<const uint8_t*>(o.presetDictionary.data());
    options.preset_dict_size = static_cast<uint32_t>(o.presetDictionary.size());
  }
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Room for the input plus half of it plus 4096; for example, 100000 bytes gives 154096. If the
  // stream does not fit, the encode fails and throws.
  std::string out(plain.size() + plain.size() / 2 + 4096, '\0');
  size_t outPos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(plain.data()),
                             plain.size(), reinterpret_cast<uint8_t*>(out.data()), &outPos,
                             out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_raw_buffer_encode failed");
  }
  out.resize(outPos);
  return out;
}

// Fields are little-endian: byte 0 is the properties byte, bytes 1 to 4 are the dictionary and
// bytes 5 to 12 are the size. For example, a dictionary of 1 << 16 becomes 00 00 01 00.
std::string LzmaHeader(unsigned propertiesByte, uint32_t dictionarySize, uint64_t size) {
  std::string h(1, static_cast<char>(propertiesByte));
  for (int i = 0; i < 4; ++i) h += static_cast<char>(dictionarySize >> (8 * i));
  for (int i = 0; i < 8; ++i) h += static_cast<char>(size >> (8 * i));
  return h;
}

std::string TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"tessary", "rivu",   "quelm", "patch", "server", "file",
                                       "version", "game",   "the",   "of",    "and",    "zv",
                                       "live",    "update", "check", "crc"};
  std::string s;
  s.reserve(size + 32);
  uint32_t x = seed * 2654435761u + 1;
  // Each step of the linear generator picks a word from bits 12 and up, sometimes adds a number,
  // and ends with a newline or a space. The resize then cuts the last word to hit the exact
  // length.
  while (s.size() < size) {
    x = x * 1664525u + 1013904223u;
    s += kWords[(x >> 12) % 16];
    if ((x >> 20) % 7 == 0) s += std::to_string((x >> 8) % 100000);
    s += (x >> 28) % 9 == 0 ? '\n' : ' ';
  }
  s.resize(size);
  return s;
}

}  // namespace rivu::test
