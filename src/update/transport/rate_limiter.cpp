#include "update/transport/rate_limiter.h"

#include <algorithm>

#include "update/base/stop_sleep.h"

namespace rivu {

RateLimiter::RateLimiter(uint64_t bytesPerSecond)
    : bytesPerSecond_(std::max<uint64_t>(bytesPerSecond, 1)),
      burst_(std::chrono::milliseconds(100)),
      paidUntil_(Clock::now()) {}

bool RateLimiter::Admit(size_t bytes, std::stop_token stop) {
  Clock::time_point due;
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // Idle time is not saved up: after a pause, only the burst goes through at once.
    paidUntil_ = std::max(paidUntil_, now);
    paidUntil_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(bytes) / static_cast<double>(bytesPerSecond_)));
    due = paidUntil_ - burst_;
  }
  // Sleeps until the bytes are paid for, woken early by the stop.
  return SleepUnlessStopped(stop, due);
}

}  // namespace rivu
