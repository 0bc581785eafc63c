/*
 * Writes the 13-byte LZMA-alone header, then feeds the input through liblzma's raw LZMA1 encoder
 * in 256 KiB chunks. The output buffer is flushed whenever it fills or the stream ends. With a
 * known size exactly inputSize bytes are read, and a short read is an error. With the end marker,
 * input is read until Read returns 0.
 */
#include "codec/lzma_data_encoder.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "codec/lzma_stream_handle.h"
#include "platform/error.h"

namespace rivu {

namespace {

constexpr size_t kChunk = size_t{1} << 18;

// Setup and coding failures share these messages; other codes keep their number.
std::string EncoderFailure(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return "Not enough memory for the encoder";
    case LZMA_OPTIONS_ERROR:
      return "Incorrect encoder properties";
    default:
      return "Encoder error " + std::to_string(static_cast<int>(ret));
  }
}

}  // namespace

void EncodeLzmaStream(TByteStream& in, TByteStream& out, const TLzmaEncoderSettings& settings,
                      uint64_t inputSize) {
  const bool sizeKnown = !settings.endMarker;
  unsigned char header[kLzmaPropertiesSize + kLzmaSizeFieldSize];
  EncodeLzmaProperties(settings.Properties(), header);
  // With the end marker the size field is all ones, which the decoder reads as unknown.
  WriteLittleEndian64(sizeKnown ? inputSize : kLzmaUnknownSize, header + kLzmaPropertiesSize);
  out.Write(header, sizeof header);

  lzma_options_lzma options = settings.options;
  // LZMA1EXT lets the end marker be written only when ALLOW_EOPM is set.
  options.ext_flags = settings.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  TLzmaStreamHandle coder;
  if (const lzma_ret ret = lzma_raw_encoder(coder.get(), filters); ret != LZMA_OK) {
    throw Error(EncoderFailure(ret));
  }

  auto input = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
  auto output = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
  uint64_t remaining = inputSize;
  bool inputEnded = false;
  coder->next_out = output.get();
  coder->avail_out = kChunk;
  for (;;) {
    if (coder->avail_in == 0 && !inputEnded) {
      size_t want = kChunk;
      if (sizeKnown) want = static_cast<size_t>(std::min<uint64_t>(want, remaining));
      // At remaining 0 no read happens, so bytes past inputSize stay unread and an empty input
      // finishes at once.
      const size_t n = want == 0 ? 0 : in.Read(input.get(), want);
      if (sizeKnown) {
        if (n < want) throw Error("Input file became shorter while it was being compressed");
        remaining -= n;
        inputEnded = remaining == 0;
      } else {
        inputEnded = n == 0;
      }
      coder->next_in = input.get();
      coder->avail_in = n;
    }
    const lzma_ret ret = lzma_code(coder.get(), inputEnded ? LZMA_FINISH : LZMA_RUN);
    // Output is written only when the buffer is full or the stream ends, so every write but the
    // last is a whole chunk.
    if (coder->avail_out == 0 || ret == LZMA_STREAM_END) {
      out.Write(output.get(), kChunk - coder->avail_out);
      coder->next_out = output.get();
      coder->avail_out = kChunk;
    }
    if (ret == LZMA_STREAM_END) return;
    if (ret != LZMA_OK) throw Error(EncoderFailure(ret));
  }
}

}  // namespace rivu
