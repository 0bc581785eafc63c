// How a build is split into shards: by bytes, largest first onto the least-loaded shard, the
// same on every machine, every file in exactly one shard.
#include "shard_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace rivu::patch {
namespace {

constexpr uint64_t MB = 1 << 20;

TEST(ShardSplitTest, LargestFirstOntoTheLeastLoadedShard) {
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
    unsigned count;
    std::vector<unsigned> expected;
  } cases[] = {
      {"evenly", {10 * MB, 9 * MB, 8 * MB, 7 * MB, 6 * MB, 5 * MB}, 3, {0, 1, 2, 2, 1, 0}},
      {"in any order", {5 * MB, 9 * MB, 7 * MB, 10 * MB, 6 * MB, 8 * MB}, 3, {0, 1, 2, 0, 1, 2}},
      {"one large file alone", {1 * MB, 100 * MB, 2 * MB, 3 * MB}, 2, {1, 0, 1, 1}},
      {"equal sizes in turn", {4 * MB, 4 * MB, 4 * MB, 4 * MB}, 2, {0, 1, 0, 1}},
      {"empty files spread too", {0, 0, 0, 0, 0}, 2, {0, 1, 0, 1, 0}},
      {"more shards than files", {1 * MB, 5 * MB}, 4, {1, 0}},
      {"one shard", {3, 2, 1}, 1, {0, 0, 0}},
      {"no files", {}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitBySize(c.sizes, c.count), c.expected);
  }
}

TEST(ShardSplitTest, SameSplitEverywhereEveryFileOnceAndBalancedByBytes) {
  std::mt19937_64 random(7);
  for (const unsigned count : {1u, 2u, 3u, 4u, 7u, 16u, 64u}) {
    SCOPED_TRACE(count);
    std::vector<uint64_t> sizes(500);
    for (uint64_t& size : sizes) size = random() % (64 * MB);
    const std::vector<unsigned> split = SplitBySize(sizes, count);
    EXPECT_EQ(SplitBySize(sizes, count), split);
    ASSERT_EQ(split.size(), sizes.size());
    std::vector<uint64_t> load(count, 0);
    for (size_t i = 0; i < split.size(); ++i) {
      ASSERT_LT(split[i], count);
      load[split[i]] += sizes[i] + 4096;
    }
    // The fullest shard took its last file while it was the emptiest: it is ahead of the
    // emptiest by at most that file.
    const uint64_t largest = *std::max_element(sizes.begin(), sizes.end()) + 4096;
    EXPECT_LE(
        *std::max_element(load.begin(), load.end()) - *std::min_element(load.begin(), load.end()),
        largest);
  }
}

}  // namespace
}  // namespace rivu::patch
