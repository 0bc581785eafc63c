// The signal that ends a request: awaited before or after it is given, it returns once, and
// what the giver wrote before giving it is there for the waiter.
#include "platform/one_shot_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace rivu {
namespace {

TEST(OneShotSignalTest, GivenBeforeTheWaitTheWaitReturnsAtOnce) {
  OneShotSignal signal;
  signal.Give();
  signal.Wait();
  signal.Wait();  // and stays given
}

TEST(OneShotSignalTest, TheWaiterSleepsUntilTheSignalIsGiven) {
  OneShotSignal signal;
  std::atomic<bool> given{false}, returned{false};
  std::thread waiter([&] {
    signal.Wait();
    returned = true;
    EXPECT_TRUE(given.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  given = true;
  signal.Give();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(OneShotSignalTest, ManyRequestsEndedFromAnotherThreadEachHandOverTheirResult) {
  // As the transport uses it: the waiter drops the signal as soon as it returns, while the
  // giver's copy keeps it alive until Give is over.
  struct Request {
    int result = 0;
    OneShotSignal ended;
  };
  constexpr int kRequests = 20000;
  std::vector<std::shared_ptr<Request>> handed(kRequests);
  std::atomic<int> ready{0};
  std::thread giver([&] {
    for (int i = 0; i < kRequests; ++i) {
      while (ready.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      std::shared_ptr<Request> request = std::move(handed[i]);
      request->result = i + 1;
      request->ended.Give();
    }
  });
  for (int i = 0; i < kRequests; ++i) {
    auto request = std::make_shared<Request>();
    handed[i] = request;
    ready.store(i + 1, std::memory_order_release);
    request->ended.Wait();
    ASSERT_EQ(request->result, i + 1);
  }
  giver.join();
}

}  // namespace
}  // namespace rivu
