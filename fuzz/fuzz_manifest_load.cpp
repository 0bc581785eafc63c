// Whole-manifest loading from a file. The first byte chooses what the rest is: 0 the
// downloaded file's bytes as they stand (header check and decoder included), otherwise manifest
// text that is compressed first, so that the parsing behind the decoder is reached at once.
#include <lzma.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "manifest/manifest.h"
#include "manifest/path_safety.h"

namespace {

std::string Compress(const uint8_t* data, size_t size) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  std::string out(size + size / 2 + 1024, '\0');
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) std::abort();
  s.next_in = data;
  s.avail_in = size;
  s.next_out = reinterpret_cast<uint8_t*>(out.data());
  s.avail_out = out.size();
  if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) std::abort();
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  return out;
}

std::string WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/rivu-fuzz-manifest-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rivu;
  if (size == 0) return 0;
  const std::string zip = WorkDir() + "/update.crc.zip";
  std::string bytes = data[0] == 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                   : Compress(data + 1, size - 1);
  if (FILE* f = std::fopen(zip.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  Tmetafile manifest;
  if (manifest.Load(Widen(zip), u"TessaryII.exe")) {
    for (const auto& [key, entry] : manifest.Entries)
      if (key != entry.Path || !IsSafeRelativePath(entry.Path) || entry.Path.empty()) std::abort();
  }
  unlink(zip.c_str());
  unlink((WorkDir() + "/update.crc.txt").c_str());
  return 0;
}
