#pragma once
// The stop of a pass: a flag any thread may set (the window's stop button, a signal in
// rivu-update, a test) and the std::stop_token of the pass, which every wait of the pass
// observes (each file's stop follows it, commit_order.h), so that a wait ends when the flag is
// set rather than when it next looks. Setting the flag requests the stop of the current token;
// clearing it (before the next pass) starts a new token, since a requested stop cannot be
// taken back. Below the pass, stops travel only as std::stop_token.
#include <atomic>
#include <mutex>
#include <stop_token>

namespace rivu {

class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;

  StopFlag& operator=(bool stop) {
    store(stop);
    return *this;
  }
  void store(bool stop) {
    std::lock_guard lock(mutex_);
    if (stop) {
      flag_.store(true);
      source_.request_stop();
    } else if (flag_.exchange(false)) {
      source_ = std::stop_source();
    }
  }
  bool load() const { return flag_.load(); }
  operator bool() const { return load(); }

  // The token of the stop as it stands: requested once the flag is set, until it is cleared.
  std::stop_token Token() const {
    std::lock_guard lock(mutex_);
    return source_.get_token();
  }

 private:
  std::atomic<bool> flag_{false};
  mutable std::mutex mutex_;
  std::stop_source source_;
};

}  // namespace rivu
