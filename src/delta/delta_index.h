#pragma once
// The delta index: which deltas the server holds, in a small text file beside the manifest
// (zv/live/update.delta). The format is in docs/delta-updates.md:
//
//   rivu-delta-index 1
//   PATH|OLD_FINGERPRINT|DELTA_NAME|DELTA_SIZE|NEW_FINGERPRINT
//   ...
//
// UTF-8, every line ended by LF, PATH as the manifest spells it ("\" between levels), the
// fingerprints of the manifest (32 characters of 0-9 and A-Z). A delta lies at
// zv/live/.rivu-delta/PATH/DELTA_NAME and turns the content with OLD_FINGERPRINT into the
// content with NEW_FINGERPRINT.
//
// The index comes from the network: parsing is strict (any line out of form rejects the whole
// index), bounded (kMaxDeltaIndexSize), and a delta name can never leave its folder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text.h"

namespace rivu::delta {

inline constexpr char kDeltaIndexName[] = "update.delta";
// The folder below zv/live that holds the deltas, one folder per game file below it.
inline constexpr char kDeltaFolder[] = ".rivu-delta";
inline constexpr size_t kMaxDeltaIndexSize = 16u << 20;
inline constexpr char kDeltaIndexFirstLine[] = "rivu-delta-index 1";

struct DeltaEntry {
  std::string name;            // the delta's file name in its folder
  uint64_t size = 0;           // its size in bytes (what the download costs)
  std::string newFingerprint;  // the content it makes
};

// The delta a player can use instead of the full file.
struct DeltaChoice {
  std::string name;
  uint64_t size = 0;
  WideString relativePath;  // below zv/live, composed with "\": .rivu-delta\PATH\NAME
  // The same delta at its address that never changes, when the player knows it ("" when not;
  // manifest/immutable_address.h).
  WideString immutablePath;
};

class DeltaIndex {
 public:
  // Parses the index text. Nothing, with the reason in `error` when given, for any text that
  // is not a well-formed index (unknown version, a malformed or repeated line, too large).
  static std::optional<DeltaIndex> Parse(std::string_view text, std::string* error = nullptr);

  // The delta for the file at manifest path `path` whose installed content has the
  // fingerprint `installed`, provided that it makes the content the manifest now lists
  // (`expected`). Nothing when there is none: the caller downloads the full file.
  std::optional<DeltaChoice> Lookup(std::u16string_view path, std::string_view installed,
                                    std::string_view expected) const;

  // Adds or replaces the delta from `oldFingerprint` for `path` (the publisher's side).
  // False, changing nothing, when a field is not one the index can carry.
  bool Add(const WideString& path, const std::string& oldFingerprint, const DeltaEntry& entry);

  // The index text, lines in path and fingerprint order.
  std::string Format() const;

  using Key = std::pair<WideString, std::string>;  // path, old fingerprint
  const std::map<Key, DeltaEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::map<Key, DeltaEntry> entries_;
};

// Reads and parses the index file at `nativePath` (at most kMaxDeltaIndexSize bytes).
// Nothing, with the reason in `error` when given, when it is missing, unreadable or malformed.
std::optional<DeltaIndex> LoadDeltaIndex(const std::string& nativePath,
                                         std::string* error = nullptr);

// True for a name a delta may have: 1 to 100 characters of A-Z, a-z, 0-9, ".", "_" and "-",
// not starting with ".".
bool IsValidDeltaName(std::string_view name);
// True for 32 characters of 0-9 and A-Z.
bool IsValidFingerprint(std::string_view fingerprint);

}  // namespace rivu::delta
