// Manifest text: encoding detection, line splitting and the parsing of every line. A line that
// parses never carries a path that leaves the installation folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/file_descriptor.h"
#include "manifest/manifest_text.h"
#include "manifest/path_safety.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rivu;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const WideString& line : SplitManifestLines(DecodeManifestText(bytes))) {
    tfile_descriptor d;
    if (d.ParseLine(line) && !d.Path.empty() && !IsSafeRelativePath(d.Path)) std::abort();
  }
  return 0;
}
