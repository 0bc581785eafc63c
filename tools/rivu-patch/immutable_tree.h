#pragma once
// The addresses of a published tree whose content never changes (manifest/immutable_address.h):
// below zv/live/rivu-by-version, hard links to the files in zv/live, so that the served tree
// does not grow by them (a copy only where the file system cannot link). Each version's
// manifest and delta index, each file's compressed copy under the version it last changed in,
// each delta under the version of the content it makes. Caches in front of the server may keep
// them for ever; only the entry points (immutable_tree.h's InvalidationPaths) change in place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "manifest/manifest.h"

namespace rivu::patch {

// Where the bytes that are to lie at a live path (native, below the live folder) are now: a
// staged file until the switch, the path itself after it.
using CurrentPathOf = std::function<std::string(const std::string& livePath)>;

// Links the address of every file `entries` list and of every delta `index` names (when given)
// to the bytes that are to lie at their live paths, replacing whatever another build left at
// an address (only an unpublished build can have, as every version is published once).
// Before the switch, so that whoever reads the new manifest finds them. Throws rivu::Error.
void LinkFileAddresses(const std::string& liveDir, const ManifestEntries& entries,
                       const delta::DeltaIndex* index, const CurrentPathOf& currentPathOf);

// Links the live manifest and delta index to the addresses of the live version (after the
// switch, and after a stopped switch was finished). Throws rivu::Error.
void LinkMetadataAddresses(const std::string& liveDir);

// The whole live tree's addresses, files, deltas and metadata, linked from the files in place:
// after a stopped switch was finished, whose build may not have got that far.
void LinkLiveTree(const std::string& liveDir);

// Removes the addresses that neither the live metadata nor the `keepVersions` newest versions
// whose manifests are kept (the live one among them) name, and the folders left empty. A kept
// manifest or index that cannot be read stops it, changing nothing: its warning, or "".
struct PruneResult {
  std::vector<uint32_t> versionsKept;  // newest first
  size_t filesRemoved = 0;
  std::string problem;
};
PruneResult PruneImmutableAddresses(const std::string& liveDir, unsigned keepVersions);

// What a cache in front of the server must forget after a publish, as paths below the server
// root ("/zv/live/update.crc.zip"): the entry points the tree has. With `olderLaunchers`, also
// the live copies and deltas the last publish changed, which launchers that do not know the
// addresses that never change still ask for at their old places.
std::vector<std::string> InvalidationPaths(const std::string& liveDir, bool olderLaunchers);

}  // namespace rivu::patch
