/*
 * Folds the given bytes once through a TFingerprintFold and returns its result, without any file.
 */
#include "support/fingerprint_of_bytes.h"

#include "manifest/fingerprint.h"

namespace rivu::test {

std::string FingerprintOfBytes(std::string_view bytes) {
  TFingerprintFold fold;
  fold.Add(bytes);
  return fold.Result();
}

}  // namespace rivu::test
