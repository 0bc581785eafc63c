#pragma once
// The merge of a sharded build (rivu-patch merge): what the shards made, checked and taken
// into the build that publishes it. Reads the staging folder of shard_record.h.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "delta_publisher.h"
#include "game_scan.h"
#include "shard_record.h"

namespace rivu::patch {

class ShardIntake {
 public:
  // Reads every shard's record and checks that all N shards finished, for `version`, with K
  // `deltas`, from the game tree `files`. Throws rivu::Error naming the shard otherwise. Writes
  // nothing.
  ShardIntake(const std::string& serverRoot, uint32_t version, unsigned deltas,
              const std::vector<GameFile>& files);

  // On a worker thread, for a file the build must make, whose new manifest line is `entry`
  // (its DownloadSize is filled in) and whose game file has the SHA-256 `game` now: checks that
  // its shard made exactly this from a game file of that SHA-256 (the fingerprint alone does
  // not tell contents apart), then places the shard's copy at `temporaryPath` and checks its
  // SHA-256 and size against the record. The copy's hash. Throws rivu::Error naming the shard.
  trust::FileHash TakeCopy(tfile_descriptor& entry, const trust::FileHash& game,
                           const std::string& temporaryPath) const;

  // What the shard of `file` recorded when it read it, when the file still has the stamp it had
  // then (file_stamp.h): its fingerprint and SHA-256 need not be read again. Nothing (nullptr)
  // when the shard did not record it or the file changed since: the merge reads it itself.
  const ReadGameFile* ReadByShard(const GameFile& file) const;

  // The deltas the shard made for `path`, handed to `deltas` (each checked likewise).
  void TakeDeltas(const WideString& path, DeltaPublisher& deltas) const;

  // After the switch: the staging folder goes. A problem comes back as a warning ("" when all
  // went well).
  std::string Finish() const;

  unsigned count() const { return count_; }

 private:
  std::string Shard(unsigned index) const;
  // Why the shard `index` of `found` does not fit `files`, naming the files that differ.
  std::string OtherTree(const std::map<unsigned, ShardRecord>& found,
                        const std::vector<GameFile>& files, unsigned index) const;
  void Place(const std::string& staged, const std::string& temporaryPath,
             const trust::FileHash& expected, unsigned shard) const;

  const std::string serverRoot_;
  unsigned count_ = 0;
  std::vector<ShardRecord> records_;
  std::map<WideString, unsigned> shardOf_;  // by the split
  std::map<WideString, std::pair<unsigned, const MadeCopy*>> copies_;
  std::multimap<WideString, std::pair<unsigned, const MadeDelta*>> deltas_;
  std::map<WideString, const ReadGameFile*> read_;  // from the shard whose share it is
};

}  // namespace rivu::patch
