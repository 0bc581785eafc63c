#pragma once
// A game file's fingerprint and SHA-256 from one read of it. The fingerprint alone does not
// tell contents apart (it folds 32-byte rows together: swapping two rows keeps it), so a shard
// records both for what it made, and the merge takes a shard's copy only for a game file of
// the same SHA-256.
#include <string>

#include "trust/sha256.h"

namespace rivu::patch {

struct GameFileDigest {
  std::string fingerprint;  // the manifest's 32 characters
  trust::FileHash sha256;

  bool operator==(const GameFileDigest&) const = default;
};

// Reads the regular file at `nativePath` once, from start to end. Throws rivu::Error naming the
// file when it cannot be opened or read.
GameFileDigest DigestGameFile(const std::string& nativePath);

}  // namespace rivu::patch
