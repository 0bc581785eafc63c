#pragma once
// The patch-server tree that a build writes into: SERVER_ROOT/zv/live.
#include <string>

#include "manifest/manifest.h"

namespace rivu::patch {

inline constexpr char kLiveFolder[] = "zv/live";
inline constexpr char kManifestName[] = "update.crc.zip";

// Reads the manifest published at `manifestPath` (the file itself stays untouched): decoded
// into a temporary file beside it, parsed, the temporary file removed. Throws rivu::Error.
ManifestEntries ReadPublishedManifest(const std::string& manifestPath);

// Removes temporary files left below `liveDir` by an interrupted build.
void RemoveLeftoverTemporaries(const std::string& liveDir);

}  // namespace rivu::patch
