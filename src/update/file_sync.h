#pragma once
// File synchronisation: makes the installation folder match a loaded manifest, entry by entry
// in key order, fetching, decoding and checking what differs, and handing over to a new
// launcher when the manifest announces one. It plans (plan/), runs each file through the
// pipeline (pipeline/), puts the files in place in order (install/) and replaces the launcher
// (selfupdate/).
#include <optional>

#include "manifest/manifest.h"
#include "platform/text.h"
#include "trust/signed_metadata.h"
#include "update/install/install_tree.h"
#include "update/job/server_list.h"
#include "update/job/update_request.h"
#include "update/job/update_thread_param.h"
#include "update/transport/transport.h"

namespace rivu {

// Visits the entries in key order until the end or until job.Cancelled. An entry whose local
// file is a regular file with the manifest's fingerprint is up to date, whatever size the
// manifest gives (a hint, see size_hint.h; only a signed size binds); any other is
// fetched from a server of `servers` + "/" + Path (+ ".zip" when Packed is 1) into a staged file
// beside it through `transport` (many files at once, see transport.h; continuing what an earlier
// attempt kept, see resume_state.h, which goes once the file is up to date; moving to the next
// server when one fails, see file_fetch.h), decoded into a second staged file when packed, checked
// against the fingerprint (the manifest's sizes bound nothing: a signed size binds, and without
// one the disk's free space and the stop bound a body or a decoded file, see size_hint.h),
// flushed and renamed over the old file, which stays intact until then.
// The entry `selfUpdateKey` replaces the running launcher the same way and then hands over to the
// new one through the self-update script. A file whose installed content the server's delta index
// names may come as a delta instead, applied to the installed file and checked the same way;
// any failure of it falls back to the full download (pipeline/delta_route.h). A file whose
// content the installation already holds under another name (a moved, renamed or duplicated
// file) is copied from there instead of either, checked the same way, and downloaded when the
// copy fails (plan/local_copy_sources.h); no such source is changed.
//
// With `signature` (the verified signed metadata), every download is capped at its signed
// size and must have its signed SHA-256 as served and, decoded, as installed; with
// request.verifyHashes an installed file whose fingerprint matches must have its signed
// SHA-256 too, or it is fetched again.
//
// With request.checkOnly it stops after planning: the plan is reported and nothing is fetched
// or written.
//
// Returns the number of files planned for download or copy. Every failure leaves as
// UpdateError with its kind and a reason that names the step and the file; the staged files
// are removed on every way out.
size_t SyncFiles(Transport& transport, const ServerList& servers, const UpdateRequest& request,
                 const InstallTree& tree, Tmetafile& manifest,
                 const std::optional<WideString>& selfUpdateKey, TUpdateThreadParam& job,
                 const trust::SignedMetadata* signature = nullptr);

}  // namespace rivu
