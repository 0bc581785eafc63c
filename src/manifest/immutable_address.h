#pragma once
// Addresses whose content never changes, below the live folder beside the entry points
// (zv/live/update.crc.zip, update.sig, update.delta), which a cache in front of the server may
// keep as long as it likes. They are derived from what the manifest and the delta index already
// say, so the formats stay as they are:
//
//   rivu-by-version/V/update.crc.zip         the manifest whose highest version is V
//   rivu-by-version/V/update.delta           the delta index published with it
//   rivu-by-version/V/files/PATH.zip         a file's compressed copy, V being the manifest's
//                                            Version of the file (the version it last changed)
//   rivu-by-version/V/deltas/PATH/NAME       the delta NAME of the index's line for PATH, to
//                                            the content of PATH that changed in version V
//
// Every version is published once (a build refuses a version that is not above the published
// one), so a (version, path) pair names one content for ever. Nothing here starts with a dot:
// servers that hide dot-files still serve it. A server laid out without these addresses (an
// older publisher's tree) answers 404, and the player asks for the live path instead.
#include <cstdint>
#include <string_view>

#include "manifest/file_descriptor.h"
#include "platform/text.h"

namespace rivu {

inline constexpr char kImmutableFolder[] = "rivu-by-version";

// The compressed copy's address below the live folder, composed with "\"; "" for an entry that
// has none (stored plain, or version 0).
WideString ImmutableFilePath(const tfile_descriptor& entry);

// A metadata file (`name`: "update.crc.zip", "update.delta") of version `version`.
WideString VersionedMetadataPath(uint32_t version, std::string_view name);

// The delta `deltaName` to the content of `path` that the manifest lists with `version`; ""
// for version 0.
WideString ImmutableDeltaPath(uint32_t version, std::u16string_view path,
                              std::string_view deltaName);

}  // namespace rivu
