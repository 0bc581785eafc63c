#pragma once
// Why a merge finds that its shards were made from another game tree: the files that differ,
// as far as the shards' records tell (each lists the files it read, with their sizes), and
// whether the split of the files among the shards changed with them.
#include <map>
#include <string>
#include <vector>

#include "game_scan.h"
#include "shard_record.h"

namespace rivu::patch {

struct ListingChange {
  // "\"data\\a.bin\" (1200 bytes then, 1300 now)", "\"b.txt\" (gone)", "\"c.txt\" (new)"; at
  // most a few, then "and N more".
  std::string files;
  // The records name every file they were made from, so the old split could be worked out.
  bool known = false;
  // The shards of `files` as they are now are not the shards they were made as: every shard
  // must be made again. Only meaningful when `known`.
  bool splitChanged = true;
};

// Compares what the `records` (by shard index, all of one build of `count` shards) were made
// from with `files`, the game tree as it is now.
ListingChange DescribeListingChange(const std::map<unsigned, ShardRecord>& records,
                                    const std::vector<GameFile>& files, unsigned count);

}  // namespace rivu::patch
