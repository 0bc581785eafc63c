#include "shard_split.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>

#include "trust/sha256.h"

namespace rivu::patch {

namespace {

// Each file weighs its size and this much more, the cost of opening, listing and closing it:
// a tree of many empty files is still spread.
constexpr uint64_t kFileCost = 4096;

}  // namespace

std::vector<unsigned> SplitBySize(const std::vector<uint64_t>& sizes, unsigned count) {
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Largest first; among equal sizes the earlier file first, so the order is the same anywhere.
  std::stable_sort(order.begin(), order.end(),
                   [&sizes](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  // The least-loaded shard on top: fewest bytes, then the lowest index.
  using Load = std::pair<uint64_t, unsigned>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
  for (unsigned shard = 0; shard < count; ++shard) loads.push({0, shard});
  std::vector<unsigned> shardOf(sizes.size(), 0);
  for (const size_t file : order) {
    Load least = loads.top();
    loads.pop();
    shardOf[file] = least.second;
    least.first += sizes[file] + kFileCost;
    loads.push(least);
  }
  return shardOf;
}

std::string ListingFingerprint(const std::vector<GameFile>& files) {
  trust::Sha256 hash;
  for (const GameFile& file : files) {
    hash.Update(Narrow(file.path));
    hash.Update("|" + std::to_string(file.size) + "\n");
  }
  return trust::ToHex(hash.Final());
}

}  // namespace rivu::patch
