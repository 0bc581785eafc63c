#pragma once
// The signed side of a pass, when the launcher trusts at least one key: the signed metadata
// ("update.sig", beside the manifest; asked for together with the manifest and judged before
// the manifest is read) must be valid, fresh and signed by a trusted key, and a version older
// than what this installation already accepted is never taken; the manifest must be the one it
// signs, every manifest line must be signed, and every file must have its signed
// size and SHA-256, as served and as installed, before it is put in place.
#include <string_view>

#include "manifest/manifest.h"
#include "trust/metadata_verify.h"
#include "trust/signed_metadata.h"
#include "update/job/update_request.h"
#include "update/job/update_thread_param.h"
#include "update/transport/transport.h"

namespace rivu {

// Downloads `base` (a server's base URL as it travels) + "/update.sig" through `transport`
// (size-capped, stopped by job.Cancelled) and verifies it against request.trustedKeys: valid,
// fresh and signed by a trusted key. Throws UpdateError (kSignature, kSignatureExpired, or the
// download's own kind). `route` says where the connection goes (see DownloadRoute).
trust::SignedMetadata FetchSignedMetadata(Transport& transport, const std::string& base,
                                          const UpdateRequest& request, TUpdateThreadParam& job,
                                          const DownloadRoute& route = {});

// Whether valid signed metadata is older than the highest version this installation accepted.
// A normal pass then has no update yet: a cache or a mirror still holds an earlier release, and
// nothing of it is taken. A full check would install it, which is a rollback: refused, throws
// UpdateError kRollback.
bool SignedVersionIsBehind(const trust::SignedMetadata& metadata, const UpdateRequest& request,
                           bool fullCheck);

// The manifest as downloaded (`packed`) and as loaded must be the signed one: its SHA-256 and
// size, its highest version, and a signed entry of the same storage form for every line.
// Throws UpdateError kSignature.
void CheckSignedManifest(const trust::SignedMetadata& metadata, std::string_view packed,
                         const Tmetafile& manifest);

// Whether `packed` is the manifest `metadata` signs (its SHA-256 and size).
bool IsSignedManifest(const trust::SignedMetadata& metadata, std::string_view packed);

// When `packed` (the manifest from the live address) is not the one `metadata` signs, as when
// a cache holds one publish's update.sig beside another's manifest: the signed version's own
// manifest, from its address that never changes below `base` (manifest/immutable_address.h),
// replaces it when the server has it and it is the signed one. Otherwise `packed` stays as it
// is (CheckSignedManifest then refuses it). Throws UpdateError kCancelled on a stop.
void TakeSignedVersionsManifest(Transport& transport, const std::string& base,
                                const DownloadRoute& route, TUpdateThreadParam& job,
                                const trust::SignedMetadata& metadata, std::string& packed);

// The signed entry of a manifest path; never null after CheckSignedManifest.
const trust::SignedFile& SignedEntry(const trust::SignedMetadata& metadata,
                                     std::u16string_view path);

// Throws UpdateError kSignature unless what `fd` holds from its start has the signed size and
// SHA-256 in `form`; `what` names it in the reason.
void CheckSignedContent(const trust::SignedFile& file, trust::FileForm form, int fd,
                        const std::string& what);

// The same for the bytes `bytes`.
void CheckSignedContent(const trust::SignedFile& file, trust::FileForm form, std::string_view bytes,
                        const std::string& what);

// The SHA-256 and size of what `fd` holds from its start (read with pread; the offset stays).
trust::FileHash HashDescriptor(int fd);

}  // namespace rivu
