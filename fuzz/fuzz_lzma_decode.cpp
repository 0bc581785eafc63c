// The LZMA front-end's "d IN OUT" on arbitrary bytes: a clean result or rivu::Error, nothing
// else. What a small input may expand to is capped by the simulated disk (8 MiB).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/lzma_file.h"
#include "platform/error.h"
#include "platform/file_write.h"

namespace {

std::string WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/rivu-fuzz-lzma-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = WorkDir() + "/in.lzma", out = WorkDir() + "/out";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  rivu::SimulateDiskFull(uint64_t{8} << 20);
  try {
    rivu::DecodeLzmaFile(in, out);
  } catch (const rivu::Error&) {
  }
  rivu::SimulateDiskFull(std::nullopt);
  unlink(out.c_str());
  return 0;
}
