#pragma once
// Decodes the LZMA-coded data that follows an LZMA-alone header.
#include <cstdint>
#include <stop_token>

#include "codec/byte_stream.h"
#include "codec/lzma_header.h"

namespace rivu {

// Reads `in` from just after the header and writes the decoded bytes to `out`.
// With `size` kLzmaUnknownSize decoding runs until the end marker. Otherwise it stops once
// `size` bytes have been produced (whatever input follows is left unread), and an end marker
// met earlier ends it too, successfully, with the shorter output.
// Corrupt or truncated data raises rivu::Error "Error in data stream".
//
// Memory stays bounded whatever the input: the window (the dictionary size, at least 4096
// bytes, and never more than the declared size needs) plus two transfer buffers.
//
// `stop` is looked at before every output chunk (at most 256 KiB): once its stop is requested
// decoding ends with rivu::Error "Decoding stopped", so that a stream that expands to
// gigabytes can be abandoned.
void DecodeLzmaData(TByteStream& in, TByteStream& out, const TLzmaProperties& props, uint64_t size,
                    std::stop_token stop = {});

// The window DecodeLzmaData takes for a stream of `props` that declares `size` decoded bytes
// (kLzmaUnknownSize: unknown): the dictionary size, at least kLzmaMinWindow, and no more than
// the declared size needs.
uint64_t LzmaDecoderWindow(const TLzmaProperties& props, uint64_t size);

}  // namespace rivu
