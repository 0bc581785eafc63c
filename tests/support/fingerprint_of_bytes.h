#pragma once
// The fingerprint of bytes held in memory, for tests that write manifests, delta names and
// expected values without a file on disk (the product fingerprints files and descriptors).
#include <string>
#include <string_view>

namespace rivu::test {

std::string FingerprintOfBytes(std::string_view bytes);

}  // namespace rivu::test
