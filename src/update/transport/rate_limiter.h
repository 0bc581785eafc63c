#pragma once
// One bandwidth cap shared by every download of a pass ("max_rate", rivu-update --max-rate):
// the downloads running at once together receive at most the cap, and a single download gets
// all of it. Each received block is admitted in turn: the limiter keeps the time at which the
// bytes admitted so far are paid for at the cap, and a block waits until that time is less
// than 100 ms ahead. So a download may run 100 ms of the cap ahead (small files are not held
// up), never more.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace rivu {

class RateLimiter {
 public:
  explicit RateLimiter(uint64_t bytesPerSecond);
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  uint64_t BytesPerSecond() const { return bytesPerSecond_; }

  // Waits until `bytes` more received bytes fit under the cap. Thread-safe. False as soon as
  // the stop of `stop` is requested, or at once when it already is (the bytes still count).
  bool Admit(size_t bytes, std::stop_token stop = {});

 private:
  using Clock = std::chrono::steady_clock;

  const uint64_t bytesPerSecond_;
  const Clock::duration burst_;  // how far the paid-for time may lag behind now
  std::mutex mutex_;
  Clock::time_point paidUntil_;
};

}  // namespace rivu
