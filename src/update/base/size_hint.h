#pragma once
// The manifest's Size column is a hint, not a promise: whether a file is the right one is
// decided by its fingerprint alone. The size still serves as a cheap "has it changed" test in a
// normal update (FilterByVersion), and it bounds what a pass writes for one file, with ample
// room, so that an endless or inflating answer cannot fill the disk. With signed metadata the
// signed size binds exactly instead.
#include <cstdint>

namespace rivu {

// The room beyond twice the hinted size that one file may take.
inline constexpr uint64_t kSizeHintSlackBytes = 64ull << 20;

// The most bytes written for a file whose size the manifest gives as `hint`.
constexpr uint64_t SizeHintCap(uint64_t hint) {
  return 2 * hint + kSizeHintSlackBytes;
}

}  // namespace rivu
