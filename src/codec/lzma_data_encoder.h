#pragma once
// Writes an LZMA-alone stream: the header, then the LZMA-coded data.
#include <cstdint>

#include "codec/byte_stream.h"
#include "codec/lzma_encoder_settings.h"

namespace rivu {

// Encodes exactly `inputSize` bytes of `in` (the size recorded in the header), or, with the
// end marker, all of `in` up to its end (the header then records an unknown size).
// An input that ends before `inputSize` raises rivu::Error: the header would lie otherwise.
void EncodeLzmaStream(TByteStream& in, TByteStream& out, const TLzmaEncoderSettings& settings,
                      uint64_t inputSize);

}  // namespace rivu
