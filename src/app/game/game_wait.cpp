#include "app/game/game_wait.h"

#include <algorithm>
#include <chrono>

namespace rivu {

WaitResult WaitPumping(TProcess& process, uint32_t waitMs, const TWaitPump& pump) {
  if (!pump) return WaitProcess(process, waitMs);
  using Clock = std::chrono::steady_clock;
  const bool limited = waitMs != kInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    long long left = kGameWaitSliceMs;
    if (limited) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WaitResult::kTimedOut;
    }
    uint32_t slice = static_cast<uint32_t>(std::min<long long>(left, kGameWaitSliceMs));
    WaitResult result = WaitProcess(process, slice);
    if (result != WaitResult::kTimedOut) return result;
    pump();
  }
}

}  // namespace rivu
