#pragma once
// The signed metadata of a patch-server tree: zv/live/update.sig beside the manifest (see
// docs/update-signatures.md). Written last, after everything it vouches for is in place.
#include <cstdint>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "trust/ed25519.h"
#include "trust/signed_metadata.h"

namespace rivu::patch {

// How many days a signature stays valid unless told otherwise, and at most.
inline constexpr unsigned kDefaultExpiresDays = 30;
inline constexpr unsigned kMaxExpiresDays = 3650;

// The highest Version in the manifest: the version the metadata names.
uint32_t HighestVersion(const ManifestEntries& entries);

// The signed entry of a manifest line, from the hashes of the file as installed and as served.
trust::SignedFile SignedEntry(const tfile_descriptor& entry, const trust::FileHash& installed,
                              const trust::FileHash& served);

// The secret keys in `files`, to sign with all of them: at least one, at most
// trust::kMaxSignatures, no key twice. Throws rivu::Error.
std::vector<trust::SecretKey> ReadSigningKeys(const std::vector<std::string>& files);

// The metadata of the update.sig already in `liveDir` when one of `keys` signed it (its expiry
// does not matter); empty metadata when there is none, or it is damaged or signed by other keys
// only. Only what these keys vouched for is reused: installed hashes of served files that did
// not change.
trust::SignedMetadata PreviousSignedMetadata(const std::string& liveDir,
                                             const std::vector<trust::SecretKey>& keys);

// The update.sig document of `metadata` signed with each of `keys` (one signature line per key,
// in their order), valid for `expiresDays` days from now. Throws rivu::Error.
std::string SignedMetadataDocument(trust::SignedMetadata metadata,
                                   const std::vector<trust::SecretKey>& keys, unsigned expiresDays);

// The same document put in place as liveDir/update.sig atomically. Throws rivu::Error.
void PublishSignedMetadata(const std::string& liveDir, trust::SignedMetadata metadata,
                           const std::vector<trust::SecretKey>& keys, unsigned expiresDays);

}  // namespace rivu::patch
