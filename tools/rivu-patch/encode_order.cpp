/*
 * Turns file sizes into an order of work: the positions as given, or largest size first, with the
 * stable sort keeping equal sizes in manifest order.
 */
#include "encode_order.h"

#include <algorithm>
#include <numeric>

namespace rivu::patch {

std::vector<size_t> OrderOfWork(const std::vector<uint64_t>& sizes, EncodeOrder order) {
  std::vector<size_t> positions(sizes.size());
  std::iota(positions.begin(), positions.end(), size_t{0});
  if (order == EncodeOrder::LargestFirst) {
    std::stable_sort(positions.begin(), positions.end(),
                     [&sizes](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  }
  return positions;
}

}  // namespace rivu::patch
