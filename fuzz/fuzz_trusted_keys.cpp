// A trusted-keys file as a player may have saved it, in any form: the reader either returns
// the keys or refuses with the line at fault; text meant to hold keys never yields none.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "trust/key_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rivu::trust;
  if (size > kMaxKeyFileBytes) return 0;  // refused for its size before it is read
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<PublicKey> keys = PublicKeysFromPem(text);
    const std::vector<PublicKey> required = OneOrMorePublicKeysFromPem(text);
    if (required.empty() || required != keys) std::abort();
  } catch (const rivu::Error& e) {
    if (std::string_view(e.what()).substr(0, 5) != "line ") std::abort();
  }
  return 0;
}
