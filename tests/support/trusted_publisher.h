#pragma once
// A publisher whose key the player trusts, for tests of signed updates: the key pair, and the
// re-signing of edited metadata as only the key's owner could.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "trust/ed25519.h"
#include "trust/signed_metadata.h"

namespace rivu::test {

// Makes a key pair in `keysFolder` and trusts its public key for the player whose home is
// `home` (config/rivu/trusted-keys.pem). Returns the secret key file's path.
std::string MakeTrustedPublisher(const std::filesystem::path& keysFolder,
                                 const std::filesystem::path& home);

// Reads the signed metadata `sigFile` (checked against `trusted`), lets `edit` change it and
// writes it back signed with the secret key file `secret`.
void Resign(const std::filesystem::path& sigFile, const std::string& secret,
            const std::vector<trust::PublicKey>& trusted,
            const std::function<void(trust::SignedMetadata&)>& edit);

}  // namespace rivu::test
