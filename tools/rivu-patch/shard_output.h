#pragma once
// One shard of a build (rivu-patch build --shard I/N): which files are its share, where what
// it makes is staged, and the record it leaves for the merge (shard_record.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game_scan.h"
#include "shard_record.h"
#include "shard_split.h"

namespace rivu::patch {

class ShardOutput {
 public:
  // `files` is the whole game tree as scanned; `deltas` is K.
  ShardOutput(const std::string& serverRoot, ShardNumber number, uint32_t version, unsigned deltas,
              const std::vector<GameFile>& files);

  // Before anything is made: the record of an earlier run of this shard goes, so that a run
  // that fails leaves none behind. Throws rivu::Error.
  void Start();

  // True when files[index] is this shard's to make.
  bool Mine(size_t index) const { return shardOf_[index] == number_.index; }
  size_t shareSize() const { return shareSize_; }
  const ShardNumber& number() const { return number_; }

  // Where the compressed copy of `path` is staged.
  std::string CopyPath(const WideString& path) const;
  // Where the deltas are staged (DeltaPublisher::WriteDeltasInto).
  std::string DeltaFolder() const;

  // Once every copy and delta is in its staged place: hashes each and writes the record, with
  // the game files of the share as they were read, complete or not at all. Throws rivu::Error.
  void Finish(std::vector<MadeCopy> copies, std::vector<MadeDelta> deltas,
              std::vector<ReadGameFile> read);

 private:
  const std::string serverRoot_;
  const ShardNumber number_;
  ShardRecord record_;
  std::vector<unsigned> shardOf_;
  size_t shareSize_ = 0;
};

}  // namespace rivu::patch
