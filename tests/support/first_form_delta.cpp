/*
 * Builds a delta by compressing the new content with zstd, using the old content as a referenced
 * prefix, then putting a fixed 16-byte header and both content sizes in front of the frame.
 */
#include "support/first_form_delta.h"

#include <zstd.h>

#include <cstdint>
#include <stdexcept>

namespace rivu::test {

std::string MakeFirstFormDelta(const std::string& oldContent, const std::string& newContent) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 27);
  ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_refPrefix(c, oldContent.data(), oldContent.size());
  std::string frame(ZSTD_compressBound(newContent.size()), '\0');
  const size_t size =
      ZSTD_compress2(c, frame.data(), frame.size(), newContent.data(), newContent.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  frame.resize(size);
  std::string header("\x5D\x2A\x4D\x18\x18\0\0\0RIVUDLT1", 16);
  // Each size is appended as eight bytes, least significant first: a size of 300 adds 2C 01 00 00
  // 00 00 00 00.
  for (const uint64_t n : {uint64_t{oldContent.size()}, uint64_t{newContent.size()}}) {
    for (int i = 0; i < 8; ++i) header.push_back(static_cast<char>(n >> (8 * i)));
  }
  return header + frame;
}

}  // namespace rivu::test
