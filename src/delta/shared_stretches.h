#pragma once
// The stretches a new content shares with an old one, wherever they moved.
//
// The old content is indexed by a hash of the 64-byte window at every multiple of a stride;
// the new content is scanned with a rolling hash of the same width, and every verified hit is
// extended both ways as far as the two contents agree. So any shared stretch of at least
// stride + 63 bytes is found; shorter ones, and stretches below the caller's minimum, count as
// new. Time: one pass over each content; memory: an index of 16 bytes per indexed window
// (a quarter of the old content's size at the smallest stride).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace rivu::delta {

// The width of the hashed window and the smallest stride.
inline constexpr size_t kSharedWindow = 64;

struct SharedStretch {
  size_t newOffset = 0;
  size_t oldOffset = 0;
  size_t length = 0;
};

// The smallest stride (a power of two, at least kSharedWindow) that indexes at most
// `maxWindows` windows of an old content of `oldSize` bytes.
size_t StrideFor(uint64_t oldSize, uint64_t maxWindows);

// Calls `found` for every stretch of at least `minShared` bytes that `next` shares with `old`,
// in the order of `next`, none overlapping another in `next`, until `found` returns false.
// `passed` (may be empty) hears of parts of either content read and not needed again soon, so
// that a caller holding them mapped can let go of their pages.
void FindSharedStretches(std::string_view old, std::string_view next, size_t stride,
                         size_t minShared, const std::function<bool(const SharedStretch&)>& found,
                         const std::function<void(std::string_view)>& passed = {});

}  // namespace rivu::delta
