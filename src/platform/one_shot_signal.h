#pragma once
// A signal given once by one thread and awaited by one other: the end of a request, told by
// the thread that carried it to the thread that asked for it. Built on the kernel's futex
// rather than a lock and a condition: giving it costs one atomic exchange, and a system call
// only when the other thread already sleeps; awaiting it costs a system call only when it was
// not given yet. (A condition's waiter takes its lock back marked as contended, so each end
// of a request would also cost a wake-up call on that lock.)
#include <atomic>
#include <cstdint>

namespace rivu {

class OneShotSignal {
 public:
  // Gives the signal; the waiter, asleep or not, returns from Wait. At most once.
  void Give();
  // Returns once the signal was given. Everything the giver wrote before Give is visible then.
  void Wait();

 private:
  static constexpr uint32_t kNotGiven = 0, kGiven = 1, kWaiterAsleep = 2;
  std::atomic<uint32_t> state_{kNotGiven};
};

}  // namespace rivu
