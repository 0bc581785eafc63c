#pragma once
// "rivu-patch build": publishes a game folder as a patch-server tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "build_progress.h"
#include "delta/delta_create.h"
#include "encode_order.h"
#include "shard_split.h"

namespace rivu::patch {

struct BuildOptions {
  uint32_t version = 0;    // given to every changed or new file
  std::string gameDir;     // the game as it is to be installed
  std::string serverRoot;  // the tree served over HTTP; the files go below zv/live
  unsigned threads = 0;    // compression threads; 0 = one per core
  // When given, update.sig is written after the manifest, signed with each of these secret
  // key files (one signature per key) and valid for `expiresDays` days (0: kDefaultExpiresDays;
  // only with a signing key).
  std::vector<std::string> signingKeyFiles;
  unsigned expiresDays = 0;
  // Signing with none of the keys that signed the published tree is refused unless this is set
  // (live_signature.h).
  bool dropKeys = false;
  unsigned deltas = 3;  // K: deltas from each changed file's last K contents; 0 = none
  // The versions whose manifests, copies and deltas stay at their addresses that never change
  // (immutable_tree.h), the live one among them; what none of them names is removed.
  unsigned keepVersions = 3;
  // Whether the addresses that never change are made at all (tests of the layout without them).
  bool immutableAddresses = true;
  // Where the old contents that deltas start from are kept; "" = beside the server root
  // (history_folder.h).
  std::string historyDir;
  // A shard of a build spread over several machines: only this share of the files is made,
  // staged for the merge (shard_output.h); no manifest, index or signature is written.
  ShardNumber shard;
  // The merge of such a build: the copies and deltas the shards made are checked and taken
  // instead of being made here (shard_intake.h), then published as a build does.
  bool merge = false;
  bool progress = true;  // the progress line on standard error (build_progress.h)
  // How often a plain progress line is written when standard error is no terminal.
  std::chrono::milliseconds progressEvery = kProgressLogEvery;
  EncodeOrder order = EncodeOrder::LargestFirst;
  // The form of the deltas: by the files' sizes unless told otherwise (delta_create.h).
  delta::DeltaForm deltaForm = delta::DeltaForm::kBySize;
};

struct BuildSummary {
  size_t files = 0;       // listed in the manifest
  size_t compressed = 0;  // compressed in this run
  size_t kept = 0;        // unchanged: version and compressed copy kept
  size_t deltas = 0;      // deltas made in this run (see delta_publisher.h)
  // The versions kept at their addresses that never change, newest first, and the files of
  // older ones removed (immutable_tree.h).
  std::vector<uint32_t> versionsKept;
  size_t prunedFiles = 0;
  // True when the build found version N published by a build that stopped between renaming
  // the manifest and update.sig into place, finished that switch and changed nothing else.
  bool finishedStoppedSwitch = false;
};

// Writes SERVER_ROOT/zv/live/: every file of the game LZMA-compressed as PATH.zip (Packed 1),
// then the manifest update.crc.zip (UTF-8 with its mark, CR LF, "\" separators). With a
// manifest already there, a file whose fingerprint did not change keeps its Version and its
// compressed copy (when that is still in place); changed and new files get `version`, which
// must be above every version already published, whether anything changed or not.
// With a signing key, update.sig follows the manifest (see signed_tree.h); a file is then kept
// only when the update.sig already there, signed by this key, vouches that its compressed copy
// holds exactly the game file's bytes (SHA-256), else it is compressed again (keeping its
// Version when its fingerprint did not change). Without a key, a tree that has an update.sig is
// refused, since the new manifest would no longer match it.
// Deltas and their index are published beside this tree (delta_publisher.h). Every copy,
// delta, manifest and index is also reachable at an address that never changes (hard links
// below zv/live/rivu-by-version, immutable_tree.h); those of versions older than the
// `keepVersions` newest are removed unless the live metadata still names them.
//
// Everything that can be refused is refused before the server tree is touched: a game file
// whose name collides with what the build publishes (name_collisions.h), a version that is not
// above the published one, an unusable signing key or history folder. Then every new file
// (copies, deltas, the index, the manifest, the signature) is written in full under a
// temporary name beside its place, and only once all of them are ready are they renamed into
// place, the manifest and the signature last. A build that fails before that switch removes
// what it wrote and the folders it made: the published tree stays exactly as it was.
// First, under the lock, a switch that a build stopped between the manifest and update.sig is
// finished (live_signature.h); when that build published version N itself, nothing else is
// done. With a signing key, a tree signed only by other keys is refused unless dropKeys.
// One build at a time per server tree (a lock file). Throws rivu::Error with a clear message.
BuildSummary RunBuild(const BuildOptions& options);

}  // namespace rivu::patch
