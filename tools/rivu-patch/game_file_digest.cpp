/*
 * Feeds every block of one pass over the file to both the fingerprint fold and SHA-256, so one
 * read yields both results.
 */
#include "game_file_digest.h"

#include "manifest/fingerprint.h"
#include "platform/regular_file.h"

namespace rivu::patch {

namespace {

constexpr size_t kReadBlock = 1 << 20;

}  // namespace

GameFileDigest DigestGameFile(const std::string& nativePath) {
  TFingerprintFold fold;
  trust::Sha256 sha256;
  ReadFileInBlocks(nativePath, kReadBlock, [&](const unsigned char* data, size_t size) {
    fold.Add(data, size);
    sha256.Update(data, size);
  });
  return GameFileDigest{fold.Result(), sha256.FinalHash()};
}

}  // namespace rivu::patch
