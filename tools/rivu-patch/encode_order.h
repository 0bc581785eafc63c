#pragma once
// The order in which a build hands its files to the worker threads. The manifest, the index
// and every file written do not depend on it: only which core does what, and when.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rivu::patch {

enum class EncodeOrder {
  LargestFirst,  // the normal build
  Given,         // manifest order, the way builds went before (for measuring the difference)
};

// The positions 0 .. sizes.size()-1 in the order their files are to be encoded. Largest
// first: the longest pieces of work start at once and the small files fill the other cores
// around them, so a big archive never starts last and ends alone on one core. Files of equal
// size keep their manifest order. Given: 0, 1, 2, ...
std::vector<size_t> OrderOfWork(const std::vector<uint64_t>& sizes, EncodeOrder order);

}  // namespace rivu::patch
