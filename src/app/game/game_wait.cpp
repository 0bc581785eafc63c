/*
 * Wraps the platform's WaitProcess in slices, so that the caller's pump and stop question run
 * between them. The platform's wait result is mapped onto WaitEnd, which adds kStopped.
 */
#include "app/game/game_wait.h"

#include <algorithm>
#include <chrono>

namespace rivu {

namespace {

WaitEnd EndOf(WaitResult result) {
  switch (result) {
    case WaitResult::kEnded:
      return WaitEnd::kEnded;
    case WaitResult::kTimedOut:
      return WaitEnd::kTimedOut;
    case WaitResult::kFailed:
      break;
  }
  return WaitEnd::kFailed;
}

}  // namespace

WaitEnd WaitPumping(TProcess& process, uint32_t waitMs, const TWaitPump& pump,
                    const TStopAsked& stop) {
  // Without a pump or a stop question, the wait is one blocking call for the whole time.
  if (!pump && !stop) return EndOf(WaitProcess(process, waitMs));
  using Clock = std::chrono::steady_clock;
  // With kInfinite the deadline is computed but never checked, so each slice is a full
  // kGameWaitSliceMs.
  const bool limited = waitMs != kInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    long long left = kGameWaitSliceMs;
    if (limited) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WaitEnd::kTimedOut;
    }
    // Example: with 120 ms left, the slices are about 50, 50 and 20 ms; the next pass finds no
    // time left and returns kTimedOut. Time spent in the pump counts against the deadline.
    uint32_t slice = static_cast<uint32_t>(std::min<long long>(left, kGameWaitSliceMs));
    WaitResult result = WaitProcess(process, slice);
    // An ended or failed wait returns at once, without a final pump.
    if (result != WaitResult::kTimedOut) return EndOf(result);
    if (pump) pump();
    if (stop && stop()) return WaitEnd::kStopped;
  }
}

}  // namespace rivu
