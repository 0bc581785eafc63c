/*
 * Builds addresses below the live folder from a version number and a path, joined with "\"; a
 * compressed-copy or delta address gets "" when the version is 0 or the path is empty.
 */
#include "manifest/immutable_address.h"

#include <string>

namespace rivu {
namespace {

// For example, version 12 gives "rivu-by-version\12\". The trailing "\" lets callers append a name
// directly.
WideString VersionFolder(uint32_t version) {
  return Widen(kImmutableFolder) + u"\\" + Widen(std::to_string(version)) + u"\\";
}

}  // namespace

WideString ImmutableFilePath(const tfile_descriptor& entry) {
  if (entry.Packed != 1 || entry.Version == 0 || entry.Path.empty()) return {};
  return VersionFolder(entry.Version) + u"files\\" + entry.Path + u".zip";
}

WideString VersionedMetadataPath(uint32_t version, std::string_view name) {
  return VersionFolder(version) + Widen(std::string(name));
}

WideString ImmutableDeltaPath(uint32_t version, std::u16string_view path,
                              std::string_view deltaName) {
  if (version == 0 || path.empty()) return {};
  return VersionFolder(version) + u"deltas\\" + WideString(path) + u"\\" +
         Widen(std::string(deltaName));
}

}  // namespace rivu
