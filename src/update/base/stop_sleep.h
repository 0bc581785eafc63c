#pragma once
// A pause that a stop ends at once: the waits between a download's retries and the holds of
// the rate cap sleep here, so that a stopped pass never waits out a pause.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace rivu {

// Sleeps until `until`; false when `stop` was requested first (or already).
inline bool SleepUnlessStopped(std::stop_token stop, std::chrono::steady_clock::time_point until) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace rivu
