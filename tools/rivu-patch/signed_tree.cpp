/*
 * Turns key files and a manifest into a signed update.sig. Keys are loaded and refused when
 * duplicated. An earlier update.sig is reused only when it verifies under those same keys. The new
 * document gets an expiry counted from now and replaces the old one atomically.
 */
#include "signed_tree.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/error.h"
#include "platform/whole_file.h"
#include "trust/key_files.h"
#include "trust/metadata_verify.h"

namespace rivu::patch {

uint32_t HighestVersion(const ManifestEntries& entries) {
  uint32_t highest = 0;
  // An empty manifest gives 0.
  for (const auto& [path, d] : entries) highest = std::max(highest, d.Version);
  return highest;
}

trust::SignedFile SignedEntry(const tfile_descriptor& entry, const trust::FileHash& installed,
                              const trust::FileHash& served) {
  return trust::SignedFile{Narrow(entry.Path), installed, served, entry.Packed == 1};
}

std::vector<trust::SecretKey> ReadSigningKeys(const std::vector<std::string>& files) {
  if (files.empty()) throw Error("signing needs a secret key file");
  if (files.size() > trust::kMaxSignatures) {
    throw Error("at most " + std::to_string(trust::kMaxSignatures) + " keys can sign one tree; " +
                std::to_string(files.size()) + " were given");
  }
  std::vector<trust::SecretKey> keys;
  for (size_t i = 0; i < files.size(); ++i) {
    trust::SecretKey key = trust::ReadSecretKeyFile(files[i]);
    // Keys are compared by their public key, so one key under two file names is caught; the
    // message names both files.
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].Public() == key.Public()) {
        throw Error("\"" + files[k] + "\" and \"" + files[i] + "\" hold the same key " +
                    key.Public().Id() + "; give each key once");
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

trust::SignedMetadata PreviousSignedMetadata(const std::string& liveDir,
                                             const std::vector<trust::SecretKey>& keys) {
  const std::string path = liveDir + "/" + trust::kSignedMetadataName;
  std::vector<trust::PublicKey> publics;
  for (const trust::SecretKey& key : keys) publics.push_back(key.Public());
  try {
    const std::optional<std::string> document = ReadWholeFile(path, trust::kMaxSignedMetadataBytes);
    if (!document) return {};
    // Checked as of the start of time, so that an expired document still counts.
    trust::VerifiedMetadata previous =
        trust::VerifySignedMetadata(*document, publics, trust::Seconds{});
    // A document that parses but fails the check, for example one signed only by other keys, gives
    // empty metadata, just as a missing file does.
    if (previous.check.ok()) return std::move(previous.metadata);
  } catch (const Error&) {
    // Unreadable or too large: as if there were none.
  }
  return {};
}

std::string SignedMetadataDocument(trust::SignedMetadata metadata,
                                   const std::vector<trust::SecretKey>& keys,
                                   unsigned expiresDays) {
  // Both 0 and anything above kMaxExpiresDays are refused; for example, 30 gives an expiry 30 days
  // after this call.
  if (expiresDays == 0 || expiresDays > kMaxExpiresDays) {
    throw Error("--expires must be a number of days from 1 to " + std::to_string(kMaxExpiresDays));
  }
  // The expiry overwrites whatever the given metadata held, which is why the metadata is taken by
  // value.
  metadata.expires = trust::NowUtc() + std::chrono::days(expiresDays);
  std::vector<const trust::SecretKey*> signers;
  for (const trust::SecretKey& key : keys) signers.push_back(&key);
  return trust::SignMetadata(metadata, signers);
}

void PublishSignedMetadata(const std::string& liveDir, trust::SignedMetadata metadata,
                           const std::vector<trust::SecretKey>& keys, unsigned expiresDays) {
  // The whole document, including the expiry check, is built before the replacement, so a bad
  // expiry leaves the old update.sig in place.
  ReplaceFileAtomically(liveDir + "/" + trust::kSignedMetadataName,
                        SignedMetadataDocument(std::move(metadata), keys, expiresDays));
}

}  // namespace rivu::patch
