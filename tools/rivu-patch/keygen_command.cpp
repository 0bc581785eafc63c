/*
 * Generates a fresh secret key, writes both halves through WriteKeyPairFiles, and returns the
 * public key's id.
 */
#include "keygen_command.h"

#include "trust/key_files.h"

namespace rivu::patch {

std::string RunKeygen(const std::string& secretKeyFile, const std::string& publicKeyFile) {
  const trust::SecretKey key = trust::SecretKey::Generate();
  trust::WriteKeyPairFiles(key, secretKeyFile, publicKeyFile);
  return key.Public().Id();
}

}  // namespace rivu::patch
