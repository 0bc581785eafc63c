#pragma once
// How much of the plan the downloads started and not yet finished may hold: small files run
// many at once, large ones stream a few at a time, and the staged bytes stay bounded. A file
// larger than the whole budget still runs, alone.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace rivu {

class DownloadBudget {
 public:
  explicit DownloadBudget(uint64_t bytes) : limit_(bytes) {}

  // Waits until `bytes` more fit (or nothing is in flight), then takes them; false when `stop`
  // (the file's) was requested first.
  bool Take(uint64_t bytes, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, stop, [&] { return used_ == 0 || used_ + bytes <= limit_; });
    if (stop.stop_requested()) return false;
    used_ += bytes;
    return true;
  }
  void Give(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    freed_.notify_all();
  }

 private:
  const uint64_t limit_;
  std::mutex mutex_;
  std::condition_variable_any freed_;
  uint64_t used_ = 0;
};

}  // namespace rivu
