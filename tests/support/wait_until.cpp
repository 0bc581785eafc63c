/*
 * Polls a condition every 5 ms against a deadline one minute ahead on the steady clock, so
 * wall-clock changes neither shorten nor stretch the wait.
 */
#include "support/wait_until.h"

#include <chrono>
#include <thread>

namespace rivu::test {

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace rivu::test
