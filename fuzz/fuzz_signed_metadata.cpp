// Signed update metadata (update.sig) as a hostile server may send it: splitting, signature
// checking against a fixed key and the parsing of the body. A body that parses is exactly the
// text the writer makes of what was parsed, so no two texts mean the same metadata.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trust/metadata_verify.h"
#include "trust/signed_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rivu::trust;
  static const std::vector<PublicKey> trusted = {PublicKey(PublicKey::Bytes{1, 2, 3})};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const VerifiedMetadata verified = VerifySignedMetadata(bytes, trusted, Seconds{});
  if (verified.check.ok() || verified.check.reason.empty()) std::abort();

  SignedDocument split;
  std::string error;
  if (SplitSignedDocument(bytes, split, error) && split.body.size() > bytes.size()) std::abort();
  // The body parser on its own, on the whole input (the splitter would rarely let the
  // fuzzer's bodies through to it).
  SignedMetadata parsed;
  if (ParseSignedMetadataBody(bytes, parsed, error)) {
    if (FormatSignedMetadataBody(parsed) != bytes) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
