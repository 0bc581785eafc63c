/*
 * Sets up a publisher key pair whose public half a player's home trusts, and rewrites signed
 * metadata after a test has edited it. MakeTrustedPublisher comes first: the secret key path it
 * returns is what Resign signs with. The public key it installs is the one a player then checks
 * the rewritten document against.
 */
#include "support/trusted_publisher.h"

#include <fstream>

#include "support/temp_dir.h"
#include "trust/key_files.h"
#include "trust/metadata_verify.h"
#include "trust/utc_time.h"

namespace rivu::test {

std::string MakeTrustedPublisher(const std::filesystem::path& keysFolder,
                                 const std::filesystem::path& home) {
  const std::string secret = (keysFolder / "secret.pem").string();
  trust::WriteKeyPairFiles(trust::SecretKey::Generate(), secret,
                           (keysFolder / "public.pem").string());
  std::filesystem::create_directories(home / "config/rivu");
  // copy_file with default options throws if trusted-keys.pem already exists, so each home can
  // receive only one publisher this way.
  std::filesystem::copy_file(keysFolder / "public.pem", home / "config/rivu/trusted-keys.pem");
  return secret;
}

void Resign(const std::filesystem::path& sigFile, const std::string& secret,
            const std::vector<trust::PublicKey>& trusted,
            const std::function<void(trust::SignedMetadata&)>& edit) {
  trust::SignedMetadata m =
      trust::VerifySignedMetadata(ReadFileBytes(sigFile), trusted, trust::NowUtc()).metadata;
  edit(m);
  const trust::SecretKey key = trust::ReadSecretKeyFile(secret);
  // The ofstream truncates sigFile, and the new document carries only this one key's signature.
  std::ofstream(sigFile, std::ios::binary) << trust::SignMetadata(m, {&key});
}

}  // namespace rivu::test
