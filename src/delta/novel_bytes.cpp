#include "delta/novel_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rivu::delta {

namespace {

constexpr size_t kBlock = 64;       // indexed block and rolling window width
constexpr size_t kMinShared = 128;  // shorter shared stretches stay with the new bytes
constexpr uint64_t kBase = 0x100000001B3ULL;

// Polynomial hash of a window, rolled one byte at a time: h = sum of b[i] * kBase^(kBlock-1-i).
struct RollingHash {
  uint64_t value = 0;
  uint64_t outFactor = 1;  // kBase^(kBlock-1)

  RollingHash() {
    for (size_t i = 1; i < kBlock; ++i) outFactor *= kBase;
  }
  void Reset(const unsigned char* window) {
    value = 0;
    for (size_t i = 0; i < kBlock; ++i) value = value * kBase + window[i];
  }
  void Roll(unsigned char out, unsigned char in) { value = (value - out * outFactor) * kBase + in; }
};

// Open-addressed table from a window's hash to the first old block with those bytes. A slot
// holds the hash's upper half and the block number plus one (0: empty).
class BlockIndex {
 public:
  explicit BlockIndex(std::string_view old) : old_(old) {
    const size_t blocks = old.size() / kBlock;
    size_t slots = 16;
    while (slots < 2 * blocks) slots *= 2;
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    RollingHash hash;
    const auto* bytes = reinterpret_cast<const unsigned char*>(old.data());
    for (size_t block = 0; block < blocks; ++block) {
      hash.Reset(bytes + block * kBlock);
      Insert(hash.value, block);
    }
  }

  // The old offset of a block whose bytes equal `window`, or SIZE_MAX.
  size_t Find(uint64_t hash, const char* window) const {
    const uint64_t check = hash >> 32;
    for (size_t at = Home(hash);; at = (at + 1) & mask_) {
      const uint64_t slot = slots_[at];
      if (slot == 0) return SIZE_MAX;
      if ((slot >> 32) == check) {
        const size_t offset = static_cast<size_t>((slot & 0xFFFFFFFFu) - 1) * kBlock;
        if (std::memcmp(old_.data() + offset, window, kBlock) == 0) return offset;
      }
    }
  }

 private:
  size_t Home(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 20) & mask_;
  }
  void Insert(uint64_t hash, size_t block) {
    // A block whose bytes are already indexed (runs of zeros, repeated records) adds nothing.
    if (Find(hash, old_.data() + block * kBlock) != SIZE_MAX) return;
    size_t at = Home(hash);
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = ((hash >> 32) << 32) | (static_cast<uint64_t>(block) + 1);
  }

  std::string_view old_;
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

std::string CollectNovelBytes(std::string_view old, std::string_view next) {
  std::string novel;
  if (old.size() < kBlock || next.size() < kBlock) return std::string(next);
  const BlockIndex index(old);
  const auto* bytes = reinterpret_cast<const unsigned char*>(next.data());
  RollingHash hash;
  size_t pos = 0, novelStart = 0;
  bool fresh = true;  // the hash must be computed anew at pos
  while (pos + kBlock <= next.size()) {
    if (fresh) {
      hash.Reset(bytes + pos);
      fresh = false;
    }
    const size_t found = index.Find(hash.value, next.data() + pos);
    if (found == SIZE_MAX) {
      if (pos + kBlock < next.size()) hash.Roll(bytes[pos], bytes[pos + kBlock]);
      ++pos;
      continue;
    }
    // Extend backwards into the pending new bytes, and forwards as far as both agree.
    size_t back = 0;
    while (back < pos - novelStart && back < found &&
           next[pos - back - 1] == old[found - back - 1]) {
      ++back;
    }
    const size_t ahead =
        kBlock + CommonPrefix(next.data() + pos + kBlock, old.data() + found + kBlock,
                              std::min(next.size() - pos, old.size() - found) - kBlock);
    if (back + ahead >= kMinShared) {
      novel.append(next.data() + novelStart, pos - back - novelStart);
      novelStart = pos + ahead;
    }
    pos += ahead;
    fresh = true;
  }
  novel.append(next.data() + novelStart, next.size() - novelStart);
  return novel;
}

}  // namespace rivu::delta
