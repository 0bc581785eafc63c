#pragma once
// Typed calls of the LZMA-alone codec on files and memory. The engine and the publisher call
// these; the argument-list front-end (lzma_front_end.h) is only rivu-lzma's command line on
// top of them, so a file name that begins with "-" is just a file name here.
//
// Failures raise rivu::Error with the front-end's messages: "Cannot open file "PATH". TEXT",
// "Cannot create file "PATH". TEXT", "input .lzma file is too short", "Incorrect stream
// properties", "Can't read stream size", "Error in data stream", "Decoding stopped", the
// encoder's refusals, and read or write failures.
#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "codec/byte_stream.h"
#include "codec/lzma_encoder_settings.h"

namespace rivu {

// Decodes the LZMA-alone file `in` into `out`, which is created anew (truncated). Once a stop
// of `stop` is requested, decoding ends with "Decoding stopped". What was written before a
// failure stays in `out`: callers decode into a staging name of their own.
void DecodeLzmaFile(const std::string& in, const std::string& out, std::stop_token stop = {});

// Decodes an LZMA-alone stream held in memory, refusing ("decoded data too large") as
// soon as the output would pass `maxOutput`, so that a small hostile stream cannot expand to
// gigabytes in memory.
std::string DecodeLzmaBytes(std::string_view packed, uint64_t maxOutput, std::stop_token stop = {});

// Decodes the stream that `in` delivers (header first) into `out`. A stream whose decoder
// window (LzmaDecoderWindow: its dictionary, as far as its declared size needs it) is larger
// than `maxWindow` is refused with rivu::Error before the window is allocated.
void DecodeLzmaStream(TByteStream& in, TByteStream& out, std::stop_token stop = {},
                      uint64_t maxWindow = UINT64_MAX);

// Encodes the file `in` into the LZMA-alone file `out` (created anew) with `settings`. When
// `bytesRead` is given, every block read from `in` is added to it as the encoder takes it (a
// progress display may read it from another thread).
void EncodeLzmaFile(const std::string& in, const std::string& out,
                    const TLzmaEncoderSettings& settings = DefaultEncoderSettings(),
                    std::atomic<uint64_t>* bytesRead = nullptr);

// Encodes bytes held in memory with `settings`.
std::string EncodeLzmaBytes(std::string_view plain,
                            const TLzmaEncoderSettings& settings = DefaultEncoderSettings());

}  // namespace rivu
