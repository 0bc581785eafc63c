/*
 * Carries out the signed checks of a pass. It downloads the signed metadata from a server's base
 * URL and verifies it against the trusted keys, then compares the manifest's packed bytes and
 * every manifest line with what the metadata signs. It also hashes downloaded files, from a
 * descriptor or from memory, and compares them with their signed entries. Every failed check goes
 * through Refuse, which turns a trust problem into an UpdateError of the matching failure kind, so
 * callers see either a thrown error or the value they asked for. TakeSignedVersionsManifest runs
 * after the metadata is fetched and before CheckSignedManifest, which refuses whatever it could
 * not replace.
 */
#include "update/job/signed_update.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "manifest/immutable_address.h"
#include "trust/metadata_verify.h"
#include "trust/sha256.h"
#include "trust/utc_time.h"
#include "update/base/update_error.h"
#include "update/job/job_download.h"
#include "update/job/pass_texts.h"
#include "update/transport/download_sink.h"
#include "update/transport/url_path.h"

namespace rivu {

namespace {

// Rollback and expiry keep their own failure kinds; every other problem (a bad signature, a
// mismatch, an unsigned file) becomes kSignature. Since it never returns, code after a failed test
// in a caller only runs when the test passed.
[[noreturn]] void Refuse(const trust::TrustCheck& check) {
  switch (check.problem) {
    case trust::TrustProblem::kRollback:
      throw UpdateError(FailureKind::kRollback, kBadSignatureText + check.reason);
    case trust::TrustProblem::kExpired:
      // Sound but not renewed in time by the publisher (or this computer's clock runs ahead):
      // no sign of an attack, and a later try usually finds it re-signed.
      throw UpdateError(FailureKind::kSignatureExpired, kExpiredSignatureText + check.reason);
    default:
      throw UpdateError(FailureKind::kSignature, kBadSignatureText + check.reason);
  }
}

}  // namespace

trust::SignedMetadata FetchSignedMetadata(Transport& transport, const std::string& base,
                                          const UpdateRequest& request, TUpdateThreadParam& job,
                                          const DownloadRoute& route) {
  // The pass fails closed with unreadable keys before anything is asked of the server.
  if (!request.trustedKeysError.empty()) {
    throw UpdateError(FailureKind::kSignature,
                      "the trusted keys cannot be read: " + request.trustedKeysError);
  }
  // The sink is given the metadata's own size cap.
  MemorySink document(trust::kMaxSignedMetadataBytes);
  DownloadOptions options = JobDownloadOptions(job);
  options.route = route;
  const DownloadResult fetched = transport.Download(
      base + "/" + EncodePathForTransfer(Widen(trust::kSignedMetadataName)), document, options);
  // A stop is tested before the ok flag, so a stopped pass is reported with the pass's stop text
  // and not as a signature problem.
  if (fetched.kind == FailureKind::kCancelled) {
    throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  }
  if (!fetched.ok) {
    // A missing or refused signature is a signature problem, whatever the transport said.
    const FailureKind kind =
        fetched.kind == FailureKind::kNotOnServer ? FailureKind::kSignature : fetched.kind;
    throw UpdateError(kind, "cannot download the update's signature " +
                                std::string(trust::kSignedMetadataName) + ": " + fetched.reason);
  }
  // Freshness is judged against this computer's current UTC time; the metadata is moved out only
  // once the check is ok.
  trust::VerifiedMetadata verified =
      trust::VerifySignedMetadata(document.Bytes(), request.trustedKeys, trust::NowUtc());
  if (!verified.check.ok()) Refuse(verified.check);
  return std::move(verified.metadata);
}

bool SignedVersionIsBehind(const trust::SignedMetadata& metadata, const UpdateRequest& request,
                           bool fullCheck) {
  // With highestAcceptedVersion 12, a signed version 11 is behind: a normal pass gets true, a full
  // check throws kRollback.
  const trust::TrustCheck fresh =
      trust::CheckNotRolledBack(metadata, request.highestAcceptedVersion);
  if (fresh.ok()) return false;
  if (fullCheck) Refuse(fresh);
  return true;
}

void CheckSignedManifest(const trust::SignedMetadata& metadata, std::string_view packed,
                         const Tmetafile& manifest) {
  // The packed bytes as downloaded are hashed, not the loaded manifest; their SHA-256 and size
  // must equal the signed manifest entry.
  trust::FileHash hash{trust::Sha256Of(packed), packed.size()};
  const trust::TrustCheck same = trust::CheckSignedManifest(metadata, hash);
  if (!same.ok()) Refuse(same);
  // Even when the bytes match, the loaded LatestVersion must equal the signed version;
  // kManifestMismatch reaches the caller as kSignature.
  if (manifest.LatestVersion != metadata.version) {
    Refuse({trust::TrustProblem::kManifestMismatch,
            "the manifest's version " + std::to_string(manifest.LatestVersion) +
                " is not the signed version " + std::to_string(metadata.version)});
  }
  // Each line needs a signed entry under its narrowed path whose packed flag equals Packed == 1
  // and whose installed size equals Size; Refuse throws first, so a null file is never
  // dereferenced.
  auto check = [&](const tfile_descriptor& entry) {
    const trust::SignedFile* file = trust::FindSignedFile(metadata, Narrow(entry.Path));
    if (!file) Refuse(trust::UnsignedFileCheck(Narrow(entry.Path)));
    if (file->packed != (entry.Packed == 1) || file->installed.size != entry.Size) {
      Refuse({trust::TrustProblem::kFileMismatch,
              "\"" + Narrow(entry.Path) + "\" is listed otherwise than it was signed"});
    }
  };
  // The regular entries and the launcher's lines are both checked, so every line of the manifest
  // is covered.
  for (const auto& [key, entry] : manifest.Entries) check(entry);
  for (const tfile_descriptor& line : manifest.LauncherLines) check(line);
}

bool IsSignedManifest(const trust::SignedMetadata& metadata, std::string_view packed) {
  return trust::CheckSignedManifest(metadata, {trust::Sha256Of(packed), packed.size()}).ok();
}

void TakeSignedVersionsManifest(Transport& transport, const std::string& base,
                                const DownloadRoute& route, TUpdateThreadParam& job,
                                const trust::SignedMetadata& metadata, std::string& packed) {
  // Nothing is downloaded when the live manifest already is the signed one.
  if (IsSignedManifest(metadata, packed)) return;
  // The sink is capped at the signed manifest size, or at kMaxPackedManifestBytes when that is
  // smaller.
  MemorySink other(std::min<uint64_t>(metadata.manifest.size, kMaxPackedManifestBytes));
  DownloadOptions options = JobDownloadOptions(job);
  options.route = route;
  options.immutable = true;
  const WideString path = VersionedMetadataPath(metadata.version, "update.crc.zip");
  const DownloadResult fetched =
      transport.Download(base + "/" + EncodePathForTransfer(path), other, options);
  // Any other failure, or bytes that are not the signed manifest, leaves `packed` as it was.
  if (fetched.kind == FailureKind::kCancelled) {
    throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  }
  if (fetched.ok && IsSignedManifest(metadata, other.Bytes())) packed = std::move(other.Bytes());
}

const trust::SignedFile& SignedEntry(const trust::SignedMetadata& metadata,
                                     std::u16string_view path) {
  const trust::SignedFile* file = trust::FindSignedFile(metadata, Narrow(path));
  // An unsigned path throws, so the returned reference always names a signed entry.
  if (!file) Refuse(trust::UnsignedFileCheck(Narrow(path)));
  return *file;
}

trust::FileHash HashDescriptor(int fd) {
  trust::Sha256 hasher;
  // One 1 MiB block is reused for the whole file.
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  for (off_t at = 0;;) {
    // pread reads at an explicit offset, so the descriptor's own offset stays where it was; EINTR
    // retries the same block, any other error throws with errno.
    const ssize_t got = ::pread(fd, block.get(), kBlock, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw UpdateError(ErrnoError("cannot read a downloaded file", "", errno));
    }
    // A zero-byte read ends the loop: a 3 MiB file, read in full blocks, takes three reads and
    // then the zero read.
    if (got == 0) break;
    hasher.Update(block.get(), static_cast<size_t>(got));
    at += got;
  }
  return hasher.FinalHash();
}

namespace {

void RefuseUnlessSigned(const trust::SignedFile& file, trust::FileForm form,
                        const trust::FileHash& actual, const std::string& what) {
  // The problem kind is kept and `what` is put before the reason, so the message names the file.
  const trust::TrustCheck check = trust::CheckSignedFile(file, form, actual);
  if (!check.ok()) {
    Refuse({check.problem, what + ": " + check.reason});
  }
}

}  // namespace

void CheckSignedContent(const trust::SignedFile& file, trust::FileForm form, int fd,
                        const std::string& what) {
  RefuseUnlessSigned(file, form, HashDescriptor(fd), what);
}

void CheckSignedContent(const trust::SignedFile& file, trust::FileForm form, std::string_view bytes,
                        const std::string& what) {
  trust::Sha256 hasher;
  // The same check as the descriptor form, over bytes already in memory.
  hasher.Update(bytes);
  RefuseUnlessSigned(file, form, hasher.FinalHash(), what);
}

}  // namespace rivu
