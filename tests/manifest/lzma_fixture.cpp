/*
 * Compresses a string into an LZMA-alone stream with liblzma's preset-6 encoder in one pass,
 * throwing std::runtime_error if the preset, the encoder setup or the encoding fails.
 */
#include "lzma_fixture.h"

#include <lzma.h>

#include <stdexcept>

namespace rivu::test {

std::string LzmaAloneCompress(std::string_view plain) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset");
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma init");
  // Room for the input plus half again plus 1024 bytes, so that one LZMA_FINISH call can end the
  // stream; if the room runs out, lzma_code does not return LZMA_STREAM_END and the function
  // throws.
  std::string out(plain.size() + plain.size() / 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(plain.data());
  stream.avail_in = plain.size();
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = out.size();
  const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  const size_t written = out.size() - stream.avail_out;
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
  out.resize(written);
  return out;
}

}  // namespace rivu::test
