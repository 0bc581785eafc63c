/*
 * Runs the client's checks on signed update metadata and on the files it covers.
 * VerifySignedMetadata goes through its stages strictly in order and returns at the first failure:
 * it splits the document, finds a signature by a trusted key over the body, parses the body, then
 * tests the expiry. Each failure's reason is prefixed with the metadata's file name. The other
 * functions each compare one value against the verified metadata. They return an empty TrustCheck
 * on a match, or a problem code with a reason that gives both sizes and SHA-256 digests.
 */
#include "trust/metadata_verify.h"

#include <exception>

namespace rivu::trust {

namespace {

TrustCheck Problem(TrustProblem problem, std::string reason) {
  return TrustCheck{problem, std::move(reason)};
}

// The metadata stays default-constructed, so only `check` carries information.
VerifiedMetadata Refused(TrustProblem problem, std::string reason) {
  VerifiedMetadata result;
  result.check = Problem(problem, std::string(kSignedMetadataName) + ": " + std::move(reason));
  return result;
}

// Tries each signature line against each trusted key whose Id matches and succeeds at the first
// that verifies. A matching key that fails is remembered, so a bad trusted signature is reported
// only when no other trusted one verifies; e.g. lines by trusted keys A (bad) and B (good) pass.
TrustCheck VerifySignatures(const SignedDocument& split, const std::vector<PublicKey>& trusted) {
  std::string failedKey;
  for (const SignatureLine& line : split.signatures) {
    for (const PublicKey& key : trusted) {
      if (key.Id() != line.keyId) continue;
      if (key.Verify(split.body, line.signature)) return {};
      failedKey = line.keyId;
    }
  }
  if (!failedKey.empty()) {
    return Problem(TrustProblem::kBadSignature,
                   "the signature by trusted key " + failedKey + " does not match");
  }
  // Reached only when no signature line named a trusted key.
  if (trusted.empty()) return Problem(TrustProblem::kUntrustedKey, "no key is trusted");
  std::string ids;
  // Lists every signature's key id, comma-separated, e.g. "(0123456789abcdef, fedcba9876543210)".
  for (const SignatureLine& line : split.signatures) ids += (ids.empty() ? "" : ", ") + line.keyId;
  return Problem(TrustProblem::kUntrustedKey,
                 "signed only by keys that are not trusted (" + ids + ")");
}

}  // namespace

VerifiedMetadata VerifySignedMetadata(std::string_view document,
                                      const std::vector<PublicKey>& trusted, Seconds now) {
  // Any exception from the stages becomes a kMalformed result, so this function never throws.
  try {
    SignedDocument split;
    std::string error;
    if (!SplitSignedDocument(document, split, error)) {
      return Refused(TrustProblem::kMalformed, error);
    }
    // The signature is checked before the body is parsed, so the parser only sees bytes a trusted
    // key signed.
    TrustCheck signatures = VerifySignatures(split, trusted);
    if (!signatures.ok()) return Refused(signatures.problem, signatures.reason);
    VerifiedMetadata result;
    if (!ParseSignedMetadataBody(split.body, result.metadata, error)) {
      return Refused(TrustProblem::kMalformed, error);
    }
    // The expiry time itself counts as expired: when now equals `expires`, the metadata is
    // refused.
    if (now >= result.metadata.expires) {
      return Refused(TrustProblem::kExpired, "expired at " +
                                                 FormatUtcTime(result.metadata.expires) + " (now " +
                                                 FormatUtcTime(now) + ")");
    }
    return result;
  } catch (const std::exception& e) {
    // Only OpenSSL running out of memory or similar gets here.
    return Refused(TrustProblem::kMalformed, std::string("cannot be checked: ") + e.what());
  }
}

TrustCheck CheckNotRolledBack(const SignedMetadata& metadata, uint32_t highestAccepted) {
  // Equal versions pass; e.g. with highestAccepted 7, versions 7 and 8 pass and 6 is refused.
  if (metadata.version >= highestAccepted) return {};
  return Problem(TrustProblem::kRollback,
                 "signed version " + std::to_string(metadata.version) + " is older than version " +
                     std::to_string(highestAccepted) + " that this installation already accepted");
}

TrustCheck CheckSignedManifest(const SignedMetadata& metadata, const FileHash& downloaded) {
  // FileHash equality compares both the size and the digest.
  if (metadata.manifest == downloaded) return {};
  return Problem(TrustProblem::kManifestMismatch,
                 "update.crc.zip (" + std::to_string(downloaded.size) + " bytes, SHA-256 " +
                     ToHex(downloaded.sha256) + ") is not the signed one (" +
                     std::to_string(metadata.manifest.size) + " bytes, SHA-256 " +
                     ToHex(metadata.manifest.sha256) + ")");
}

const SignedFile* FindSignedFile(const SignedMetadata& metadata, std::string_view path) {
  return metadata.Find(path);
}

TrustCheck UnsignedFileCheck(std::string_view path) {
  return Problem(TrustProblem::kUnsignedFile,
                 "\"" + std::string(path) + "\" is in the manifest but not in update.sig");
}

TrustCheck CheckSignedFile(const SignedFile& file, FileForm form, const FileHash& actual) {
  // `form` picks which of the two signed hashes `actual` must match.
  const FileHash& expected = form == FileForm::kServed ? file.served : file.installed;
  if (expected == actual) return {};
  // The message names a packed served file with ".zip" appended, e.g. "bin/app" becomes
  // "bin/app.zip".
  const std::string name =
      form == FileForm::kServed ? file.path + (file.packed ? ".zip" : "") : file.path;
  return Problem(TrustProblem::kFileMismatch,
                 "\"" + name + "\" (" + std::to_string(actual.size) + " bytes, SHA-256 " +
                     ToHex(actual.sha256) + ") is not the signed file (" +
                     std::to_string(expected.size) + " bytes, SHA-256 " + ToHex(expected.sha256) +
                     ")");
}

}  // namespace rivu::trust
