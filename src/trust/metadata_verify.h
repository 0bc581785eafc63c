#pragma once
// Checking signed update metadata, and the checks a client makes with it afterwards.
//
// A client that trusts at least one key uses these in order:
//   1. VerifySignedMetadata on update.sig (read with a cap of kMaxSignedMetadataBytes);
//   2. CheckNotRolledBack against the highest version this installation ever accepted;
//   3. CheckSignedManifest on the downloaded update.crc.zip (before decoding it);
//   4. per manifest entry, FindSignedFile (an entry without one is refused), the signed served
//      size as the download's cap, CheckSignedFile on what was downloaded and on what was
//      decoded, before the file is put in place.
// Each returns a TrustCheck: its `problem` for the program to act on (the window picks its own
// text by it) and an English `reason` for the log.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trust/ed25519.h"
#include "trust/sha256.h"
#include "trust/signed_metadata.h"
#include "trust/utc_time.h"

namespace rivu::trust {

enum class TrustProblem {
  kNone,
  kMalformed,         // not a well-formed update.sig (or too large)
  kUntrustedKey,      // no signature by a trusted key (or no key trusted at all)
  kBadSignature,      // a trusted key's signature does not match the bytes
  kExpired,           // valid, but its expiry time has passed
  kRollback,          // valid, but older than a version this installation already accepted
  kManifestMismatch,  // update.crc.zip is not the one that was signed
  kUnsignedFile,      // a manifest entry that the metadata does not list
  kFileMismatch,      // a file's size or SHA-256 differs from the signed one
};

struct TrustCheck {
  TrustProblem problem = TrustProblem::kNone;
  std::string reason;  // English, for the log; empty when fine

  bool ok() const { return problem == TrustProblem::kNone; }
};

struct VerifiedMetadata {
  TrustCheck check;
  SignedMetadata metadata;  // filled only when check.ok()
};

// Verifies a whole update.sig document: well-formed header and signature lines, at least one
// signature by a key in `trusted` that verifies over the body, a well-formed body, and
// now < expires. Signatures by keys that are not trusted are ignored; a trusted key's
// signature that does not verify is kBadSignature unless another trusted key's does. The
// signature is checked before the body is interpreted. Never throws for any input.
VerifiedMetadata VerifySignedMetadata(std::string_view document,
                                      const std::vector<PublicKey>& trusted, Seconds now);

// kRollback when metadata.version < highestAccepted (the same version again is fine: that is
// a re-signed, fresher copy of it).
TrustCheck CheckNotRolledBack(const SignedMetadata& metadata, uint32_t highestAccepted);

// kManifestMismatch when `downloaded` (the hash of update.crc.zip as fetched) is not the
// signed one.
TrustCheck CheckSignedManifest(const SignedMetadata& metadata, const FileHash& downloaded);

// The signed entry for a manifest Path (as UTF-8: `Narrow(descriptor.Path)`); null when there
// is none, which a client refuses (kUnsignedFile, see UnsignedFileCheck).
const SignedFile* FindSignedFile(const SignedMetadata& metadata, std::string_view path);
TrustCheck UnsignedFileCheck(std::string_view path);

// Which of a file's two forms is being checked.
enum class FileForm { kServed, kInstalled };

// kFileMismatch when `actual` differs from the signed hash of that form.
TrustCheck CheckSignedFile(const SignedFile& file, FileForm form, const FileHash& actual);

}  // namespace rivu::trust
