#include "codec/lzma_data_decoder.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "codec/lzma_stream_handle.h"
#include "platform/error.h"

namespace rivu {

namespace {

constexpr size_t kInputChunk = size_t{1} << 18;
constexpr size_t kOutputChunk = size_t{1} << 18;

[[noreturn]] void DataError() {
  throw Error("Error in data stream");
}

}  // namespace

uint64_t LzmaDecoderWindow(const TLzmaProperties& props, uint64_t size) {
  // No match may reach further back than the bytes produced so far, so a window larger than
  // the declared size is never used: a small file with a huge declared dictionary costs only
  // its own size.
  uint64_t window = std::max<uint64_t>(props.dictionarySize, kLzmaMinWindow);
  if (size != kLzmaUnknownSize) window = std::min(window, std::max<uint64_t>(size, kLzmaMinWindow));
  return window;
}

void DecodeLzmaData(TByteStream& in, TByteStream& out, const TLzmaProperties& props, uint64_t size,
                    std::stop_token stop) {
  const bool sizeKnown = size != kLzmaUnknownSize;
  if (sizeKnown && size == 0) return;

  const uint64_t window = LzmaDecoderWindow(props, size);
  lzma_options_lzma options{};
  options.dict_size = static_cast<uint32_t>(window);
  options.lc = props.lc;
  options.lp = props.lp;
  options.pb = props.pb;
  // Raw LZMA1 decodes as if the size were unknown: it stops at an end marker wherever one
  // comes, and the declared size is enforced here by limiting the output.
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  TLzmaStreamHandle coder;
  if (lzma_raw_decoder(coder.get(), filters) != LZMA_OK) DataError();

  const size_t outputChunk = static_cast<size_t>(std::min<uint64_t>(window, kOutputChunk));
  auto input = std::make_unique_for_overwrite<unsigned char[]>(kInputChunk);
  auto output = std::make_unique_for_overwrite<unsigned char[]>(outputChunk);
  uint64_t remaining = size;  // bytes still to produce when the size is known
  bool inputEnded = false;

  while (!sizeKnown || remaining != 0) {
    if (stop.stop_requested()) throw Error("Decoding stopped");
    if (coder->avail_in == 0 && !inputEnded) {
      const size_t n = in.Read(input.get(), kInputChunk);
      inputEnded = n == 0;
      coder->next_in = input.get();
      coder->avail_in = n;
    }
    size_t room = outputChunk;
    if (sizeKnown) room = static_cast<size_t>(std::min<uint64_t>(room, remaining));
    coder->next_out = output.get();
    coder->avail_out = room;
    const lzma_ret ret = lzma_code(coder.get(), inputEnded ? LZMA_FINISH : LZMA_RUN);
    const size_t produced = room - coder->avail_out;
    if (produced != 0) out.Write(output.get(), produced);
    if (sizeKnown) remaining -= produced;
    if (ret == LZMA_STREAM_END) return;
    // LZMA_BUF_ERROR: the input ended before the stream was complete.
    if (ret != LZMA_OK) DataError();
  }
}

}  // namespace rivu
