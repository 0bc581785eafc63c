#pragma once
// How a build is spread over several machines: which share of the game's files each one makes.
#include <cstdint>
#include <string>
#include <vector>

#include "game_scan.h"

namespace rivu::patch {

// One share of a build: `index` from 0 to count - 1. A count of 0 is the whole build on one
// machine.
struct ShardNumber {
  unsigned index = 0;
  unsigned count = 0;

  bool active() const { return count != 0; }
};

inline constexpr unsigned kMaxShards = 10000;

// The shard (0 to count - 1) of each file, given the files' sizes in bytes: the largest file
// first, each onto the shard that has the fewest bytes so far (the lowest index among equals;
// each file counts 4 KiB more than its size), so that the shards finish together. It depends
// on the sizes and their order alone: every machine that scans the same game tree gets the
// same split. `count` must be at least 1.
std::vector<unsigned> SplitBySize(const std::vector<uint64_t>& sizes, unsigned count);

// The SHA-256 (hexadecimal) of the game tree's listing, every file's path and size: shards
// and the merge compare it to know that they worked on the same tree.
std::string ListingFingerprint(const std::vector<GameFile>& files);

}  // namespace rivu::patch
