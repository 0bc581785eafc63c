#pragma once
// "rivu-patch sign": signs a published tree again, with a fresh expiry, without rebuilding it.
#include <cstddef>
#include <string>
#include <vector>

#include "signed_tree.h"

namespace rivu::patch {

struct SignOptions {
  std::vector<std::string> secretKeyFiles;  // one signature each
  std::string serverRoot;  // the tree served over HTTP; the files are below zv/live
  unsigned expiresDays = kDefaultExpiresDays;
  unsigned threads = 0;  // decoding threads; 0 = one per core
  // Signing with none of the keys that signed the tree is refused unless this is set
  // (live_signature.h).
  bool dropKeys = false;
};

struct SignSummary {
  size_t files = 0;    // listed in the manifest and signed
  size_t decoded = 0;  // whose installed hash had to be found by decoding the served copy
  uint32_t version = 0;
};

// Writes SERVER_ROOT/zv/live/update.sig for the tree as it is, one signature per key: the
// manifest and every file it lists are hashed as served; the hash of a file as installed is
// taken from the update.sig already there when one of these keys signed it and the served copy
// is unchanged, else the copy is decoded (in memory, block by block) and must match the
// manifest's fingerprint. The manifest and the files are only read. First, under the lock, an
// update.sig that a build stopped before putting in place is put there when it covers the
// manifest (live_signature.h). Throws rivu::Error with a clear message (a file missing or not
// matching its manifest line, an unreadable key, a key given twice, none of the keys that
// signed the tree given without dropKeys, another build at work).
SignSummary RunSign(const SignOptions& options);

}  // namespace rivu::patch
