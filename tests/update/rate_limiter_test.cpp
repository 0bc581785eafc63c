// The bandwidth cap shared by a pass's downloads: several downloads at once together stay under
// it (only a lower bound on the time is checked: a busy machine can only make it longer), and a
// stop ends a wait.
#include "update/transport/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rivu {
namespace {

TEST(RateLimiter, DownloadsAtOnceShareTheCap) {
  constexpr uint64_t kCap = 400 << 10;
  constexpr size_t kBlock = 8 << 10, kBlocksEach = 25;  // 4 x 200 KiB: 2 s at the cap
  RateLimiter limiter(kCap);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> downloads;
  for (int i = 0; i < 4; ++i) {
    downloads.emplace_back([&] {
      for (size_t b = 0; b < kBlocksEach; ++b) EXPECT_TRUE(limiter.Admit(kBlock));
    });
  }
  for (std::thread& t : downloads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 800 KiB at 400 KiB/s, less the 100 ms that may run ahead (and a margin for rounding).
  EXPECT_GE(seconds, 1.85);
}

TEST(RateLimiter, AStopEndsTheWait) {
  RateLimiter limiter(1000);
  std::stop_source stop;
  // 10 MB at 1000 bytes per second would take hours; the stop ends the wait.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  EXPECT_FALSE(limiter.Admit(10'000'000, stop.get_token()));
  stopper.join();
  // A stop that came before: no wait at all.
  EXPECT_FALSE(limiter.Admit(1, stop.get_token()));
  EXPECT_EQ(limiter.BytesPerSecond(), 1000u);
}

}  // namespace
}  // namespace rivu
