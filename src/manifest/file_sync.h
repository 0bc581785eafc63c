#pragma once
// File synchronisation: makes the target folder match a loaded manifest, entry by entry in key
// order, fetching and decoding what differs, and handing over to a new launcher when the
// manifest announces one.
#include "manifest/manifest.h"
#include "platform/text.h"
#include "update/update_thread_param.h"

namespace rivu {

// In a normal update, drops every entry whose Version is neither 0 nor above
// InstalledVersion (unsigned comparison), and every entry at all when the first argument is
// "no_it".
void FilterByVersion(Tmetafile& manifest);

// Visits the entries in key order. An entry whose local file has the manifest's fingerprint is
// up to date; any other is fetched from baseUrl + "/" + Path (+ ".zip" when Packed is 1),
// decoded into place when packed, and must then have the manifest's fingerprint. While
// SelfUpdatePending is set, the entry visited fetches the launcher instead and hands over to
// it through the self-update script.
//
// True when the walk reached the end or was stopped by job.Cancelled between two entries;
// false when a fetch, a file operation or the final fingerprint check failed. Errors of the
// decoder and of the script writer leave as rivu::Error.
bool SyncFiles(std::u16string_view baseUrl, std::u16string_view targetDir, Tmetafile& manifest,
               TUpdateThreadParam& job);

}  // namespace rivu
