/*
 * Reads back the manifest a build published, decoded in memory with size caps on both the packed
 * and the decoded text. It also clears temporary files that an interrupted build left anywhere
 * below the live folder.
 */
#include "published_tree.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "codec/lzma_file.h"
#include "manifest/manifest_writer.h"
#include "platform/error.h"
#include "platform/whole_file.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// The largest packed manifest read back (a real one is well under a megabyte).
constexpr uint64_t kMaxPackedManifestBytes = 32ull << 20;

}  // namespace

ManifestEntries ReadPublishedManifest(const std::string& manifestPath) {
  try {
    // Nothing comes back for a missing file, which becomes the "it is missing" reason below.
    const std::optional<std::string> packed = ReadWholeFile(manifestPath, kMaxPackedManifestBytes);
    if (!packed) throw Error("it is missing");
    return ParseManifestText(DecodeLzmaBytes(*packed, kMaxManifestTextBytes));
  } catch (const std::exception& e) {
    throw Error("the published manifest \"" + manifestPath + "\" cannot be read (" + e.what() +
                "); move it away to publish from scratch");
  }
}

void RemoveLeftoverTemporaries(const std::string& liveDir) {
  std::error_code ec;
  std::vector<fs::path> leftovers;
  // An error stops the walk quietly. Paths are only gathered here and removed afterwards, so the
  // iteration never meets a directory that is changing under it.
  for (fs::recursive_directory_iterator it(liveDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsTemporaryName(name) && it->is_regular_file(ec)) {
      leftovers.push_back(it->path());
    }
  }
  // Removal errors are ignored; each file is tried in turn.
  for (const fs::path& p : leftovers) fs::remove(p, ec);
}

}  // namespace rivu::patch
