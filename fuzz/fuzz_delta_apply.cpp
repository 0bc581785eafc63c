// Applying arbitrary bytes as a delta to a fixed small base, and parsing them as a delta
// index: a clean status or a parsed index, nothing else. The first byte chooses: 0 the bytes
// as they stand, 1 the bytes after a valid delta header that announces what the frame says it
// makes (so the zstd frame is decoded at once), 2 the same with the bytes' first part (its
// length is 8 times the next byte) as the novel bytes' stream, otherwise an index text.
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "delta/delta_apply.h"
#include "delta/delta_format.h"
#include "delta/delta_index.h"

namespace {

constexpr size_t kBaseSize = 4096;

std::string WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/rivu-fuzz-delta-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    const std::string d(pattern);
    std::string base(kBaseSize, '\0');
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>("rivu delta "[i % 11]);
    if (FILE* f = std::fopen((d + "/base").c_str(), "wb")) {
      std::fwrite(base.data(), 1, base.size(), f);
      std::fclose(f);
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rivu::delta;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] > 2) {
    if (const std::optional<DeltaIndex> index = DeltaIndex::Parse(rest)) {
      for (const auto& [key, entry] : index->entries()) {
        if (!IsValidDeltaName(entry.name) || !IsValidFingerprint(key.second)) std::abort();
      }
      if (DeltaIndex::Parse(index->Format())->Format() != index->Format()) std::abort();
    }
    return 0;
  }
  const std::string delta = WorkDir() + "/delta", out = WorkDir() + "/out";
  DeltaHeader header;
  header.oldSize = kBaseSize;
  std::string packed, frame = rest;
  if (data[0] == 2 && !rest.empty()) {
    const size_t length =
        std::min<size_t>(size_t{static_cast<unsigned char>(rest[0])} * 8, rest.size() - 1);
    packed = rest.substr(1, length);
    frame = rest.substr(1 + length);
  }
  // The header announces what the frame says it makes, so the decoder is reached.
  const unsigned long long frameSize = ZSTD_getFrameContentSize(frame.data(), frame.size());
  header.newSize = frameSize <= (1u << 20) ? frameSize : 1u << 20;
  header.novelPackedSize = packed.size();
  header.novelSize = packed.empty() ? 0 : header.newSize;
  const std::string bytes = data[0] == 0 ? rest : FormatDeltaHeader(header) + packed + frame;
  if (FILE* f = std::fopen(delta.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  DeltaApplyOptions options;
  options.maxOutputSize = 1 << 20;
  const DeltaApplyResult r = ApplyDelta(WorkDir() + "/base", delta, out, options);
  if (r.status != DeltaApplyStatus::Applied && access(out.c_str(), F_OK) == 0) std::abort();
  if (r.outputSize > options.maxOutputSize) std::abort();
  unlink(out.c_str());
  return 0;
}
