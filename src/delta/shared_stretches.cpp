#include "delta/shared_stretches.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rivu::delta {

namespace {

constexpr uint64_t kBase = 0x100000001B3ULL;
// How much of a content is read before it is reported passed.
constexpr size_t kPassedPiece = size_t{4} << 20;

// Polynomial hash of a window, rolled one byte at a time: h = sum of b[i] * kBase^(width-1-i).
struct RollingHash {
  uint64_t value = 0;
  uint64_t outFactor = 1;  // kBase^(kSharedWindow-1)

  RollingHash() {
    for (size_t i = 1; i < kSharedWindow; ++i) outFactor *= kBase;
  }
  void Reset(const unsigned char* window) {
    value = 0;
    for (size_t i = 0; i < kSharedWindow; ++i) value = value * kBase + window[i];
  }
  void Roll(unsigned char out, unsigned char in) { value = (value - out * outFactor) * kBase + in; }
};

// Open-addressed table from a window's hash to the first old window with those bytes, one
// window at every multiple of the stride. A slot holds the hash's upper half and the window's
// number plus one (0: empty).
class WindowIndex {
 public:
  WindowIndex(std::string_view old, size_t stride,
              const std::function<void(std::string_view)>& passed)
      : old_(old), stride_(stride) {
    const size_t windows =
        old.size() < kSharedWindow ? 0 : (old.size() - kSharedWindow) / stride + 1;
    size_t slots = 16;
    while (slots < 2 * windows) slots *= 2;
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    RollingHash hash;
    const auto* bytes = reinterpret_cast<const unsigned char*>(old.data());
    size_t passedTo = 0;
    for (size_t window = 0; window < windows; ++window) {
      hash.Reset(bytes + window * stride);
      Insert(hash.value, window);
      if (passed && window * stride - passedTo >= kPassedPiece) {
        passed(old.substr(passedTo, window * stride - passedTo));
        passedTo = window * stride;
      }
    }
  }

  // The old offset of a window whose bytes equal `window`, or SIZE_MAX.
  size_t Find(uint64_t hash, const char* window) const {
    const uint64_t check = hash >> 32;
    for (size_t at = Home(hash);; at = (at + 1) & mask_) {
      const uint64_t slot = slots_[at];
      if (slot == 0) return SIZE_MAX;
      if ((slot >> 32) == check) {
        const size_t offset = static_cast<size_t>((slot & 0xFFFFFFFFu) - 1) * stride_;
        if (std::memcmp(old_.data() + offset, window, kSharedWindow) == 0) return offset;
      }
    }
  }

 private:
  size_t Home(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 20) & mask_;
  }
  void Insert(uint64_t hash, size_t window) {
    // A window whose bytes are already indexed (runs of zeros, repeated records) adds nothing.
    if (Find(hash, old_.data() + window * stride_) != SIZE_MAX) return;
    size_t at = Home(hash);
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = ((hash >> 32) << 32) | (static_cast<uint64_t>(window) + 1);
  }

  std::string_view old_;
  size_t stride_;
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
};

// How many bytes from the starts of `a` and `b` agree, up to `limit`.
size_t CommonPrefix(const char* a, const char* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) break;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

size_t StrideFor(uint64_t oldSize, uint64_t maxWindows) {
  size_t stride = kSharedWindow;
  while (oldSize / stride > maxWindows) stride *= 2;
  return stride;
}

void FindSharedStretches(std::string_view old, std::string_view next, size_t stride,
                         size_t minShared, const std::function<bool(const SharedStretch&)>& found,
                         const std::function<void(std::string_view)>& passed) {
  if (old.size() < kSharedWindow || next.size() < kSharedWindow) return;
  const WindowIndex index(old, std::max(stride, kSharedWindow), passed);
  const auto* bytes = reinterpret_cast<const unsigned char*>(next.data());
  RollingHash hash;
  size_t pos = 0, sharedEnd = 0;  // sharedEnd: where the last reported stretch ends
  size_t passedTo = 0;            // what of `next` was reported passed
  bool fresh = true;              // the hash must be computed anew at pos
  while (pos + kSharedWindow <= next.size()) {
    if (fresh) {
      hash.Reset(bytes + pos);
      fresh = false;
    }
    const size_t at = index.Find(hash.value, next.data() + pos);
    if (at == SIZE_MAX) {
      if (pos + kSharedWindow < next.size()) hash.Roll(bytes[pos], bytes[pos + kSharedWindow]);
      ++pos;
      if (passed && pos - passedTo >= 2 * kPassedPiece) {
        passed(next.substr(passedTo, kPassedPiece));
        passedTo += kPassedPiece;
      }
      continue;
    }
    // Extend backwards into the bytes not yet reported, and forwards as far as both agree.
    size_t back = 0;
    while (back < pos - sharedEnd && back < at && next[pos - back - 1] == old[at - back - 1]) {
      ++back;
    }
    // Forwards a piece at a time, so that a caller can let go of what was compared.
    size_t ahead = kSharedWindow;
    const size_t limit = std::min(next.size() - pos, old.size() - at);
    while (ahead < limit) {
      const size_t piece = std::min(kPassedPiece, limit - ahead);
      const size_t same = CommonPrefix(next.data() + pos + ahead, old.data() + at + ahead, piece);
      if (passed) {
        passed(old.substr(at + ahead, same));
        passed(next.substr(pos + ahead, same));
      }
      ahead += same;
      if (same < piece) break;
    }
    if (back + ahead >= minShared) {
      if (!found({pos - back, at - back, back + ahead})) return;
      sharedEnd = pos + ahead;
    }
    if (passed) {
      passed(old.substr(at - back, back + ahead));
      passed(next.substr(passedTo, pos + ahead - passedTo));
      passedTo = pos + ahead;
    }
    pos += ahead;
    fresh = true;
  }
}

}  // namespace rivu::delta
