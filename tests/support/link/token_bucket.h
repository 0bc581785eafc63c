#pragma once
// The line's capacity: one bucket of byte tokens shared by every connection of the link,
// filled at the line's rate. A reader may take more than there is (its read is already done);
// the debt is paid back before anyone reads again, so the long-run rate is exact.
#include <algorithm>
#include <cstdint>

namespace rivu::link {

class TokenBucket {
 public:
  // `bytesPerSecond` 0: no cap. `burst`: the most that piles up while the line is idle.
  TokenBucket(uint64_t bytesPerSecond, uint64_t burst)
      : rate_(static_cast<double>(bytesPerSecond)),
        burst_(static_cast<double>(burst)),
        tokens_(static_cast<double>(burst)) {}

  bool Unlimited() const { return rate_ <= 0; }
  // Refills for the time up to `nowNs` (monotonic nanoseconds).
  void Refill(int64_t nowNs) {
    if (lastNs_ != 0 && nowNs > lastNs_)
      tokens_ = std::min(burst_, tokens_ + rate_ * static_cast<double>(nowNs - lastNs_) / 1e9);
    lastNs_ = std::max(lastNs_, nowNs);
  }
  bool Available() const { return Unlimited() || tokens_ > 0; }
  void Take(uint64_t bytes) {
    if (!Unlimited()) tokens_ -= static_cast<double>(bytes);
  }
  // When the debt is paid, in monotonic nanoseconds (meaningful while !Available()).
  int64_t AvailableAtNs() const {
    return lastNs_ + static_cast<int64_t>((1.0 - tokens_) / rate_ * 1e9) + 1;
  }

 private:
  double rate_;
  double burst_;
  double tokens_;
  int64_t lastNs_ = 0;
};

}  // namespace rivu::link
