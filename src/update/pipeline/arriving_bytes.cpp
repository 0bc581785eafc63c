#include "update/pipeline/arriving_bytes.h"

namespace rivu {

void ArrivingBytes::Arrived(uint64_t end) {
  std::lock_guard lock(mutex_);
  if (abandoned_) return;
  end_ = end;
  // The reader is woken once its bytes are all there, not for each block of the body.
  if (wanted_ != 0 && end_ >= wanted_) changed_.notify_all();
}

void ArrivingBytes::Abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

void ArrivingBytes::Ended(bool complete) {
  std::lock_guard lock(mutex_);
  if (complete && !abandoned_)
    complete_ = true;
  else
    abandoned_ = true;
  changed_.notify_all();
}

std::optional<uint64_t> ArrivingBytes::WaitFor(uint64_t wanted) {
  std::unique_lock lock(mutex_);
  wanted_ = wanted;
  changed_.wait(lock, [&] { return abandoned_ || complete_ || end_ >= wanted; });
  wanted_ = 0;
  if (abandoned_) return std::nullopt;
  return end_;
}

bool ArrivingBytes::Whole() {
  std::lock_guard lock(mutex_);
  return complete_ && !abandoned_;
}

}  // namespace rivu
