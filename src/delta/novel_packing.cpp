/*
 * Packs novel bytes at LZMA preset 6, with the dictionary set to the smallest power of two from
 * 4096 that covers the bytes, capped at kMaxPackingDictionary.
 */
#include "delta/novel_packing.h"

#include "codec/lzma_file.h"
#include "platform/error.h"

namespace rivu::delta {

std::string PackNovelBytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  TLzmaEncoderSettings settings = DefaultEncoderSettings();
  if (lzma_lzma_preset(&settings.options, 6)) throw Error("no LZMA preset 6");
  uint32_t dictionary = 4096;
  while (dictionary < bytes.size() && dictionary < kMaxPackingDictionary) dictionary *= 2;
  settings.options.dict_size = dictionary;
  return EncodeLzmaBytes(bytes, settings);
}

}  // namespace rivu::delta
