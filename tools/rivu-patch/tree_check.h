#pragma once
// The check behind `rivu-patch verify`: a published tree read as a player reads it (the entry
// points update.crc.zip, update.sig and update.delta, then every file and delta they name) and
// judged with the player's own code (the manifest loader, the signature checks, the delta
// index, the LZMA decoder, the fingerprint). Every problem names its file.
#include <cstdint>
#include <string>
#include <vector>

#include "tree_reader.h"
#include "trust/ed25519.h"
#include "trust/utc_time.h"

namespace rivu::patch {

struct TreeCheckOptions {
  // Sizes and entry points only: the files are not decoded nor hashed.
  bool quick = false;
  // A signature that expires within this many days is a warning.
  unsigned warnDays = 7;
  // The keys a player trusts; none: signatures are read but not verified.
  std::vector<trust::PublicKey> trusted;
  trust::Seconds now{};
};

struct TreeCheckReport {
  // What a player would refuse, one line each, starting with the file's name.
  std::vector<std::string> problems;
  // What a player accepts today but should be seen to: an expiry near, a delta it never uses.
  std::vector<std::string> warnings;
  // What was found: version, counts, the keys that signed.
  std::vector<std::string> notes;
  size_t files = 0;   // manifest lines checked
  size_t deltas = 0;  // deltas checked
};

TreeCheckReport CheckTree(TreeReader& reader, const TreeCheckOptions& options);

}  // namespace rivu::patch
