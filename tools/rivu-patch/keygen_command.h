#pragma once
// "rivu-patch keygen": a new Ed25519 key pair for signing published trees.
#include <string>

namespace rivu::patch {

// Writes the secret key to `secretKeyFile` (mode 0600) and the public key to `publicKeyFile`,
// both PEM as `openssl pkey` reads them; neither may exist. Returns the key id that signature
// lines will carry. Throws rivu::Error.
std::string RunKeygen(const std::string& secretKeyFile, const std::string& publicKeyFile);

}  // namespace rivu::patch
