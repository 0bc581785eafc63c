#include "signed_tree.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/error.h"
#include "platform/whole_file.h"
#include "trust/metadata_verify.h"

namespace rivu::patch {

uint32_t HighestVersion(const ManifestEntries& entries) {
  uint32_t highest = 0;
  for (const auto& [path, d] : entries) highest = std::max(highest, d.Version);
  return highest;
}

trust::SignedFile SignedEntry(const tfile_descriptor& entry, const trust::FileHash& installed,
                              const trust::FileHash& served) {
  return trust::SignedFile{Narrow(entry.Path), installed, served, entry.Packed == 1};
}

trust::SignedMetadata PreviousSignedMetadata(const std::string& liveDir,
                                             const trust::PublicKey& key) {
  const std::string path = liveDir + "/" + trust::kSignedMetadataName;
  try {
    const std::optional<std::string> document = ReadWholeFile(path, trust::kMaxSignedMetadataBytes);
    if (!document) return {};
    // Checked as of the start of time, so that an expired document still counts.
    trust::VerifiedMetadata previous =
        trust::VerifySignedMetadata(*document, {key}, trust::Seconds{});
    if (previous.check.ok()) return std::move(previous.metadata);
  } catch (const Error&) {
    // Unreadable or too large: as if there were none.
  }
  return {};
}

std::string SignedMetadataDocument(trust::SignedMetadata metadata, const trust::SecretKey& key,
                                   unsigned expiresDays) {
  if (expiresDays == 0 || expiresDays > kMaxExpiresDays) {
    throw Error("--expires must be a number of days from 1 to " + std::to_string(kMaxExpiresDays));
  }
  metadata.expires = trust::NowUtc() + std::chrono::days(expiresDays);
  return trust::SignMetadata(metadata, {&key});
}

void PublishSignedMetadata(const std::string& liveDir, trust::SignedMetadata metadata,
                           const trust::SecretKey& key, unsigned expiresDays) {
  ReplaceFileAtomically(liveDir + "/" + trust::kSignedMetadataName,
                        SignedMetadataDocument(std::move(metadata), key, expiresDays));
}

}  // namespace rivu::patch
