/*
 * Gives published files, deltas and metadata a second address below the immutable folder of their
 * version, each a hard link to the live file or a copy of it. LinkFileAddresses takes a mapping to
 * where each file currently lies, while LinkLiveTree reads the live manifest and index and maps
 * each path to itself. PruneImmutableAddresses collects every address the live metadata and the
 * newest kept versions name, then deletes the rest and the emptied folders. InvalidationPaths
 * lists the live paths that change with a version.
 */
#include "immutable_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "manifest/immutable_address.h"
#include "platform/decimal.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/same_file.h"
#include "platform/whole_file.h"
#include "published_tree.h"
#include "signed_tree.h"
#include "trust/signed_metadata.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

std::string NativeBelow(const std::string& liveDir, const WideString& composed) {
  return liveDir + "/" + ToNativePath(composed);
}

// Makes `address` a hard link to `source` (a copy where the file system cannot link), replacing
// what lies there in one rename.
void LinkAt(const std::string& source, const std::string& address) {
  // When NameSameFile reports both names as one file, nothing is relinked.
  if (NameSameFile(source, address)) return;
  std::error_code ec;
  // A file the metadata names but the tree lacks has no address either: a player that asks
  // for it gets 404 and asks for the live path, which fails as it always did.
  if (!fs::is_regular_file(source, ec)) return;
  fs::create_directories(fs::path(address).parent_path(), ec);
  if (ec) throw Error("cannot make the folder of \"" + address + "\": " + ec.message());
  // Linking or copying under a temporary name and renaming over the address means a reader sees
  // the old file or the new one, never a partial copy; a leftover temporary is unlinked first
  // because link fails on an existing name.
  const std::string temporary = TemporaryNameBeside(address, "link");
  ::unlink(temporary.c_str());
  if (::link(source.c_str(), temporary.c_str()) != 0) {
    const int error = errno;
    // Only errors meaning this file system cannot hard-link here (another device, not permitted,
    // too many links, not supported) fall back to a copy; any other error is thrown.
    if (error != EXDEV && error != EPERM && error != EMLINK && error != ENOTSUP) {
      throw ErrnoError("cannot link \"" + source + "\" as", address, error);
    }
    fs::copy_file(source, temporary, ec);
    if (ec) {
      ::unlink(temporary.c_str());
      throw Error("cannot copy \"" + source + "\" to \"" + address + "\": " + ec.message());
    }
  }
  if (::rename(temporary.c_str(), address.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw ErrnoError("cannot put in place", address, error);
  }
}

// The delta addresses `index` names for the contents `entries` list, each with the manifest
// entry of its file and its live path.
template <typename Visit>
void ForEachDelta(const ManifestEntries& entries, const delta::DeltaIndex& index, Visit visit) {
  // Visits only index entries whose path is in the manifest and whose new fingerprint equals that
  // entry's current fingerprint, so deltas toward an older content are skipped.
  for (const auto& [key, entry] : index.entries()) {
    const auto it = entries.find(key.first);
    if (it == entries.end() || it->second.Fingerprint != entry.newFingerprint) continue;
    const WideString address = ImmutableDeltaPath(it->second.Version, key.first, entry.name);
    if (address.empty()) continue;
    // The live path handed on is the delta's place in the delta folder: kDeltaFolder, the file's
    // path, then the delta's name.
    visit(it->second, Widen(delta::kDeltaFolder) + u"\\" + key.first + u"\\" + Widen(entry.name),
          address);
  }
}

std::optional<delta::DeltaIndex> ReadIndex(const std::string& path) {
  std::error_code ec;
  // A missing index means no deltas and is no error; an index that exists but fails to load is
  // one.
  if (!fs::exists(path, ec)) return std::nullopt;
  std::string error;
  std::optional<delta::DeltaIndex> index = delta::LoadDeltaIndex(path, &error);
  if (!index) throw Error("the delta index \"" + path + "\" cannot be read: " + error);
  return index;
}

// The versions below rivu-by-version that have their manifest, newest first.
std::vector<uint32_t> VersionsWithManifest(const std::string& liveDir) {
  std::vector<uint32_t> versions;
  std::error_code ec;
  for (fs::directory_iterator it(liveDir + "/" + kImmutableFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // A version's folder is named by its number as a build writes it: no leading zero.
    const std::string name = it->path().filename().string();
    const std::optional<uint64_t> version = ParseDecimal(name, UINT32_MAX);
    // Version 0 and names with a leading zero, such as "012", are skipped, so each version has
    // exactly one folder name.
    if (!version || *version == 0 || name[0] == '0') continue;
    if (fs::is_regular_file(it->path() / kManifestName, ec)) {
      versions.push_back(static_cast<uint32_t>(*version));
    }
  }
  // Sorting through reverse iterators puts the highest version first.
  std::sort(versions.rbegin(), versions.rend());
  return versions;
}

// Adds what a version's manifest and index name to `keep` (native paths below liveDir).
void NameAddresses(const std::string& liveDir, const ManifestEntries& entries,
                   const std::optional<delta::DeltaIndex>& index, std::set<std::string>& keep) {
  for (const auto& [path, entry] : entries) {
    const WideString address = ImmutableFilePath(entry);
    if (!address.empty()) keep.insert(NativeBelow(liveDir, address));
  }
  if (index) {
    ForEachDelta(entries, *index,
                 [&](const tfile_descriptor&, const WideString&, const WideString& address) {
                   keep.insert(NativeBelow(liveDir, address));
                 });
  }
}

}  // namespace

void LinkFileAddresses(const std::string& liveDir, const ManifestEntries& entries,
                       const delta::DeltaIndex* index, const CurrentPathOf& currentPathOf) {
  for (const auto& [path, entry] : entries) {
    const WideString address = ImmutableFilePath(entry);
    if (address.empty()) continue;
    // currentPathOf maps the live PATH.zip to where its content lies now; the address is linked to
    // that.
    LinkAt(currentPathOf(NativeBelow(liveDir, path + u".zip")), NativeBelow(liveDir, address));
  }
  if (!index) return;
  ForEachDelta(entries, *index,
               [&](const tfile_descriptor&, const WideString& live, const WideString& address) {
                 LinkAt(currentPathOf(NativeBelow(liveDir, live)), NativeBelow(liveDir, address));
               });
}

void LinkMetadataAddresses(const std::string& liveDir) {
  const std::string manifest = liveDir + "/" + kManifestName;
  std::error_code ec;
  if (!fs::is_regular_file(manifest, ec)) return;
  const uint32_t version = HighestVersion(ReadPublishedManifest(manifest));
  if (version == 0) return;
  LinkAt(manifest, NativeBelow(liveDir, VersionedMetadataPath(version, kManifestName)));
  const std::string index = liveDir + "/" + delta::kDeltaIndexName;
  const std::string address =
      NativeBelow(liveDir, VersionedMetadataPath(version, delta::kDeltaIndexName));
  if (fs::is_regular_file(index, ec)) {
    LinkAt(index, address);
  } else {
    // Removing the versioned index address when the live tree has none keeps a link from an
    // earlier run from lingering there.
    fs::remove(address, ec);  // this version publishes no deltas
  }
}

void LinkLiveTree(const std::string& liveDir) {
  const std::string manifest = liveDir + "/" + kManifestName;
  std::error_code ec;
  if (!fs::is_regular_file(manifest, ec)) return;
  const ManifestEntries entries = ReadPublishedManifest(manifest);
  const std::optional<delta::DeltaIndex> index = ReadIndex(liveDir + "/" + delta::kDeltaIndexName);
  // The live files are the current ones here, so the mapping returns each path unchanged.
  LinkFileAddresses(liveDir, entries, index ? &*index : nullptr,
                    [](const std::string& path) { return path; });
  LinkMetadataAddresses(liveDir);
}

PruneResult PruneImmutableAddresses(const std::string& liveDir, unsigned keepVersions) {
  PruneResult result;
  const std::string root = liveDir + "/" + kImmutableFolder;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return result;
  std::set<std::string> keep;
  try {
    // The live metadata first: what it names stays whatever the policy says.
    const std::string liveManifest = liveDir + "/" + kManifestName;
    uint32_t liveVersion = 0;
    if (fs::is_regular_file(liveManifest, ec)) {
      const ManifestEntries entries = ReadPublishedManifest(liveManifest);
      liveVersion = HighestVersion(entries);
      NameAddresses(liveDir, entries, ReadIndex(liveDir + "/" + delta::kDeltaIndexName), keep);
    }
    for (const uint32_t version : VersionsWithManifest(liveDir)) {
      // Versions above the live one are what a build that failed left: never published.
      if (version > liveVersion && liveVersion != 0) continue;
      // keepVersions 0 counts as 1; with keepVersions 2 and versions 7, 6 and 5 on disk, 7 and 6
      // are kept.
      if (result.versionsKept.size() >= std::max(keepVersions, 1u)) break;
      result.versionsKept.push_back(version);
      const std::string manifest =
          NativeBelow(liveDir, VersionedMetadataPath(version, kManifestName));
      const std::string index =
          NativeBelow(liveDir, VersionedMetadataPath(version, delta::kDeltaIndexName));
      // The version's own manifest and index addresses stay as well as every address they name.
      keep.insert(manifest);
      keep.insert(index);
      NameAddresses(liveDir, ReadPublishedManifest(manifest), ReadIndex(index), keep);
    }
  } catch (const std::exception& e) {
    // Any failure while collecting the keep set stops before anything is removed, since a partial
    // set would delete files that are still named.
    result.versionsKept.clear();
    result.problem = std::string("the old versions were not pruned: ") + e.what();
    return result;
  }
  std::vector<fs::path> remove, folders;
  // Files are gathered during the walk and removed after it, so the iterator never sees the tree
  // change under it.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) {
      folders.push_back(it->path());
    } else if (!keep.count(it->path().string())) {
      remove.push_back(it->path());
    }
  }
  if (ec) {
    result.problem =
        "the old versions were not pruned: cannot read \"" + root + "\": " + ec.message();
    return result;
  }
  for (const fs::path& path : remove) {
    if (fs::remove(path, ec)) ++result.filesRemoved;
  }
  // The deepest folders first: each is removed only when it was left empty.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  for (const fs::path& folder : folders) {
    if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
  }
  return result;
}

std::vector<std::string> InvalidationPaths(const std::string& liveDir, bool olderLaunchers) {
  std::vector<std::string> paths;
  // Every path is "/", the live folder's name, "/", then the file's path below the live folder.
  const std::string below = "/" + std::string(kLiveFolder) + "/";
  std::error_code ec;
  for (const char* name : {kManifestName, trust::kSignedMetadataName, delta::kDeltaIndexName}) {
    if (fs::is_regular_file(liveDir + "/" + name, ec)) paths.push_back(below + name);
  }
  const std::string manifest = liveDir + "/" + kManifestName;
  // Without olderLaunchers only the metadata files are listed; with it, the live paths of every
  // file and delta at the manifest's highest version are added.
  if (!olderLaunchers || !fs::is_regular_file(manifest, ec)) return paths;
  const ManifestEntries entries = ReadPublishedManifest(manifest);
  const uint32_t version = HighestVersion(entries);
  const auto slashed = [](const WideString& composed) { return ToNativePath(composed); };
  for (const auto& [path, entry] : entries) {
    if (entry.Version == version) {
      // An entry with Packed 1 lies at PATH.zip, any other at PATH itself.
      paths.push_back(below + slashed(path) + (entry.Packed == 1 ? ".zip" : ""));
    }
  }
  if (const std::optional<delta::DeltaIndex> index =
          ReadIndex(liveDir + "/" + delta::kDeltaIndexName)) {
    ForEachDelta(entries, *index,
                 [&](const tfile_descriptor& entry, const WideString& live, const WideString&) {
                   if (entry.Version == version) paths.push_back(below + slashed(live));
                 });
  }
  return paths;
}

}  // namespace rivu::patch
