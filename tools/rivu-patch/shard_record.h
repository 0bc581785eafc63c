#pragma once
// What a shard of a build leaves for the merge, in the staging folder below the server root
// that every machine of the build reaches:
//
//   SERVER_ROOT/.rivu-shards/shard-I.record             what shard I made (written last)
//   SERVER_ROOT/.rivu-shards/copies/PATH.zip            the compressed copies it made
//   SERVER_ROOT/.rivu-shards/deltas/PATH/OLDFP.zst      the deltas it made (OLDFP.rdc in the
//                                                       copy form, for files above 1 GiB)
//
// The record also lists the game files of the shard's share as the shard read them, so that
// the merge need not read them again (file_stamp.h).
//
// The published tree (SERVER_ROOT/zv/live) is not touched by a shard; the merge checks the
// records and moves what they list into it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "file_stamp.h"
#include "manifest/manifest.h"
#include "trust/sha256.h"

namespace rivu::patch {

inline constexpr char kShardFolder[] = ".rivu-shards";

// A compressed copy a shard made: the game file's line in the new manifest, the copy's SHA-256
// and size, and the SHA-256 and size of the game file it was made from.
struct MadeCopy {
  tfile_descriptor entry;
  trust::FileHash copy;
  trust::FileHash game;
};

// A delta a shard made from the file's content `oldFingerprint`.
struct MadeDelta {
  WideString path;
  std::string oldFingerprint;
  delta::DeltaEntry entry;
  trust::FileHash hash;
};

// A game file of the shard's share as the shard read it: its fingerprint, the stamp it had all
// the while, and its SHA-256. Listed only when the file was settled and unchanged while the
// shard read it.
struct ReadGameFile {
  WideString path;
  std::string fingerprint;
  FileStamp stamp;
  trust::FileHash installed;
};

struct ShardRecord {
  uint32_t version = 0;
  std::string listing;  // ListingFingerprint of the game tree
  unsigned index = 0, count = 0;
  unsigned deltas = 0;  // K, the deltas per changed file asked for
  std::vector<MadeCopy> copies;
  std::vector<MadeDelta> made;
  std::vector<ReadGameFile> read;
};

// The staging folder's places.
std::string ShardFolder(const std::string& serverRoot);
std::string ShardRecordPath(const std::string& serverRoot, unsigned index);
std::string StagedCopyPath(const std::string& serverRoot, const WideString& path);
std::string StagedDeltaFolder(const std::string& serverRoot);

std::string FormatShardRecord(const ShardRecord& record);
// Nothing for a text that is not a whole record (a shard stopped while writing it is told
// apart by the last line).
std::optional<ShardRecord> ParseShardRecord(const std::string& text);

}  // namespace rivu::patch
