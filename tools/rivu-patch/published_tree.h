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

// Compresses `text` into the manifest file at `manifestPath`, atomically. Throws rivu::Error.
void PublishManifest(const std::string& manifestPath, const std::string& text);

// Removes temporary files left below `liveDir` by an interrupted build.
void RemoveLeftoverTemporaries(const std::string& liveDir);

}  // namespace rivu::patch
