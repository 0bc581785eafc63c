#include "support/lzma_bomb.h"

#include "support/temp_dir.h"

#include <lzma.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace rivu::test {

std::string MakeLzmaBomb(uint64_t size) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 0)) throw std::runtime_error("lzma preset");
  options.dict_size = 1u << 20;
  options.nice_len = 273;  // the longest match: the fewest symbols per byte of zeros
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) throw std::runtime_error("lzma encoder");
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> out(1 << 16);
  std::string packed;
  uint64_t fed = 0;
  lzma_ret ret = LZMA_OK;
  while (ret != LZMA_STREAM_END) {
    if (s.avail_in == 0 && fed < size) {
      s.next_in = zeros.data();
      s.avail_in = static_cast<size_t>(std::min<uint64_t>(zeros.size(), size - fed));
      fed += s.avail_in;
    }
    s.next_out = out.data();
    s.avail_out = out.size();
    ret = lzma_code(&s, fed == size && s.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
    packed.append(reinterpret_cast<char*>(out.data()), out.size() - s.avail_out);
  }
  lzma_end(&s);
  // The alone encoder writes "size unknown" and an end marker; declare the real size instead,
  // as a publisher's file does (the decoder then stops at the declared size).
  for (int i = 0; i < 8; ++i) packed[5 + i] = static_cast<char>(size >> (8 * i));
  return packed;
}

std::string CachedLzmaBomb(uint64_t size, const std::string& cacheDir) {
  const std::string path = cacheDir + "/lzma-bomb-" + std::to_string(size) + ".lzma";
  std::string bytes = ReadFileBytes(path);
  if (bytes.size() > 13) return bytes;
  bytes = MakeLzmaBomb(size);
  // Written aside and renamed, so that test programs running at once never see half a file.
  std::filesystem::create_directories(cacheDir);
  const std::string temporary = path + "." + std::to_string(getpid());
  std::ofstream(temporary, std::ios::binary) << bytes;
  std::filesystem::rename(temporary, path);
  return bytes;
}

}  // namespace rivu::test
