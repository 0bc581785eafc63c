/*
 * Gathers the new content's bytes that lie outside shared stretches. Each stretch that
 * FindSharedStretches reports, in order of new offset, closes the gap before it, and the tail
 * after the last stretch is appended. A content shorter than one window comes back whole.
 */
#include "delta/novel_bytes.h"

#include "delta/shared_stretches.h"

namespace rivu::delta {

namespace {

constexpr size_t kMinShared = 128;  // shorter shared stretches stay with the new bytes

}  // namespace

std::string CollectNovelBytes(std::string_view old, std::string_view next) {
  if (old.size() < kSharedWindow || next.size() < kSharedWindow) return std::string(next);
  std::string novel;
  size_t novelStart = 0;
  FindSharedStretches(old, next, kSharedWindow, kMinShared, [&](const SharedStretch& shared) {
    novel.append(next.data() + novelStart, shared.newOffset - novelStart);
    novelStart = shared.newOffset + shared.length;
    return true;
  });
  novel.append(next.data() + novelStart, next.size() - novelStart);
  return novel;
}

}  // namespace rivu::delta
