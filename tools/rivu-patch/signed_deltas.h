#pragma once
// The deltas in the signed metadata: a signed tree lists its delta index (update.delta) and
// every delta the index names as extra "file" lines, form "plain", the same hash as installed
// and as served, their paths below zv/live with "\" between levels
// (".rivu-delta\PATH\NAME"). A launcher that knows no deltas only looks up the manifest's
// paths and never sees them; one that does applies a delta only when it is listed here.
#include <functional>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "manifest/manifest.h"
#include "trust/signed_metadata.h"

namespace rivu::patch {

// The signed entries of the index in `liveDir` and of every delta it names, hashed from the
// files; none when there is no index or it names no delta. Throws rivu::Error when the index is
// malformed, a delta is missing or not of the size the index gives, or one of their paths is also a
// path of `entries` (the manifest).
std::vector<trust::SignedFile> SignedDeltaFiles(const std::string& liveDir,
                                                const ManifestEntries& entries);

// The same for `index`, whose content lies in `indexFile`, before the files are in place: the
// content of the delta whose place below `liveDir` is P lies in stagedPath(P).
std::vector<trust::SignedFile> SignedDeltaFiles(
    const std::string& liveDir, const ManifestEntries& entries, const delta::DeltaIndex& index,
    const std::string& indexFile, const std::function<std::string(const std::string&)>& stagedPath);

}  // namespace rivu::patch
