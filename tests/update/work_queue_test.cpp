// The finishing of a pass's files on the work queue, in their order of commits: a file that
// fails stops only the files after it, and the files before it, queued behind the failure,
// still go in place; a producer waiting for room ends with its stop.
#include "update/base/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "update/pipeline/commit_order.h"

namespace rivu {
namespace {

using namespace std::chrono_literals;

TEST(WorkQueueTest, AFailingFileStopsOnlyTheFilesAfterItAndTheOnesBeforeItGoInPlace) {
  CommitOrder order(8, 1 << 20);
  std::stop_source pass;
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(order.WaitForTurn(i, 1, pass.get_token()));
  const std::stop_token stops[] = {order.FileStop(0), order.FileStop(1), order.FileStop(2)};
  std::vector<size_t> placed;  // the commits run one at a time
  // A file's finishing as the pass queues it: it goes in place in its turn unless stopped.
  const auto finish = [&](size_t index) {
    return [&order, &placed, index, stop = stops[index]] {
      if (stop.stop_requested()) return;
      order.Ready(index, [&placed, index] { placed.push_back(index); });
    };
  };
  std::promise<void> othersQueued;
  {
    WorkQueue finishing(1, 8);
    // File 1's download ended first; its finishing fails once files 0 and 2 are queued
    // behind it.
    ASSERT_TRUE(finishing.Push([&order, queued = othersQueued.get_future().share()] {
      queued.wait();
      order.Fail(1);
      throw std::runtime_error("file 1 is damaged");
    }));
    ASSERT_TRUE(finishing.Push(finish(0), stops[0]));
    ASSERT_TRUE(finishing.Push(finish(2), stops[2]));
    othersQueued.set_value();
    finishing.Settle();
    EXPECT_THROW(finishing.Drain(), std::runtime_error);
  }
  EXPECT_EQ(placed, std::vector<size_t>{0});
  EXPECT_FALSE(stops[0].stop_requested());
  EXPECT_FALSE(stops[1].stop_requested());
  EXPECT_TRUE(stops[2].stop_requested());
  EXPECT_FALSE(pass.stop_requested());
}

TEST(WorkQueueTest, APushWaitingForRoomEndsWithItsStop) {
  WorkQueue queue(1, 1);
  std::promise<void> release;
  ASSERT_TRUE(queue.Push([held = release.get_future().share()] { held.wait(); }));
  std::stop_source stop;
  std::future<bool> pushed =
      std::async(std::launch::async, [&] { return queue.Push([] {}, stop.get_token()); });
  // Still waiting after a moment (one that should wait and did not is seen as returned).
  const bool waited = pushed.wait_for(100ms) == std::future_status::timeout;
  stop.request_stop();
  EXPECT_TRUE(waited);
  EXPECT_FALSE(pushed.get());
  release.set_value();
  queue.Drain();
}

}  // namespace
}  // namespace rivu
