#include "platform/one_shot_signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rivu {
namespace {

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  // Returns at once unless the word still holds `expected`; wakes early on a signal (EINTR):
  // the caller looks at the word again either way.
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

}  // namespace

void OneShotSignal::Give() {
  if (state_.exchange(kGiven, std::memory_order_acq_rel) == kWaiterAsleep) FutexWakeOne(state_);
}

void OneShotSignal::Wait() {
  uint32_t state = state_.load(std::memory_order_acquire);
  while (state != kGiven) {
    // Tells the giver that a wake-up is needed, unless the signal came meanwhile.
    if (state == kNotGiven &&
        !state_.compare_exchange_strong(state, kWaiterAsleep, std::memory_order_acquire))
      continue;
    FutexWait(state_, kWaiterAsleep);
    state = state_.load(std::memory_order_acquire);
  }
}

}  // namespace rivu
