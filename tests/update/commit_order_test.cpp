// Files go in place in their order however they finish, and the files started ahead of the
// first one not yet in place stay within their bounds in number and in bytes.
#include "update/pipeline/commit_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace rivu {
namespace {

using namespace std::chrono_literals;

// Starts file `index` on a thread of its own; the future tells whether it may start.
std::future<bool> StartLater(CommitOrder& order, size_t index, uint64_t bytes,
                             std::stop_token stop = {}) {
  return std::async(std::launch::async,
                    [&order, index, bytes, stop] { return order.WaitForTurn(index, bytes, stop); });
}

// Ends a wait that a failed assertion would leave hanging (declared after the future it ends).
struct EndWaitOnExit {
  std::stop_source& stop;
  ~EndWaitOnExit() { stop.request_stop(); }
};

// Whether `start` is still waiting after a moment (a start that should wait and did not is
// seen as returned, whatever the machine's pace).
bool StillWaiting(const std::future<bool>& start) {
  return start.wait_for(100ms) == std::future_status::timeout;
}

TEST(CommitOrderTest, FilesGoInPlaceInTheirOrderWhateverOrderTheyAreReadyIn) {
  CommitOrder order(8, 1 << 20);
  std::vector<int> placed;
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(order.WaitForTurn(i, 1, {}));
  for (size_t i : {2, 3, 1, 0}) order.Ready(i, [&placed, i] { placed.push_back(int(i)); });
  EXPECT_EQ(placed, (std::vector<int>{0, 1, 2, 3}));
}

// The bounds: (files ahead, bytes ahead, the sizes of the files started first, the size of the
// file that then waits until the first one is in place).
TEST(CommitOrderTest, AFileBeyondTheBoundsWaitsUntilTheFirstOneIsInPlace) {
  struct Case {
    const char* name;
    size_t files;
    uint64_t bytes;
    std::vector<uint64_t> started;
    uint64_t next;
  };
  for (const Case& c : {Case{"in number", 2, 1000, {1, 1}, 1}, Case{"in bytes", 100, 10, {8, 2}, 1},
                        Case{"in bytes, a file that fills the room", 100, 10, {4, 1}, 6}}) {
    SCOPED_TRACE(c.name);
    CommitOrder order(c.files, c.bytes);
    for (size_t i = 0; i < c.started.size(); ++i)
      ASSERT_TRUE(order.WaitForTurn(i, c.started[i], {}));
    std::stop_source stop;
    std::future<bool> next = StartLater(order, c.started.size(), c.next, stop.get_token());
    EndWaitOnExit endWait{stop};
    ASSERT_TRUE(StillWaiting(next));
    bool placed = false;
    order.Ready(0, [&placed] { placed = true; });
    ASSERT_TRUE(placed);
    EXPECT_TRUE(next.get());
  }
}

TEST(CommitOrderTest, TheFirstFileNotInPlaceStartsWhateverItsSize) {
  CommitOrder order(4, 10);
  EXPECT_TRUE(order.WaitForTurn(0, 1 << 30, {}));
  order.Ready(0, [] {});
  EXPECT_TRUE(order.WaitForTurn(1, 1 << 30, {}));
}

TEST(CommitOrderTest, AFailureOrAStopEndsTheWaitAndNothingAfterItGoesInPlace) {
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "failure" : "stop");
    CommitOrder order(1, 100);
    std::stop_source stop;
    ASSERT_TRUE(order.WaitForTurn(0, 1, {}));
    std::future<bool> next = StartLater(order, 1, 1, stop.get_token());
    EndWaitOnExit endWait{stop};
    ASSERT_TRUE(StillWaiting(next));
    if (fail)
      order.Fail(0);
    else
      stop.request_stop();
    EXPECT_FALSE(next.get());
    bool placed = false;
    order.Ready(0, [&placed] { placed = true; });
    EXPECT_EQ(placed, !fail);
  }
}

// Each file started has a stop of its own: the pass's stop requests them all, a failure only
// those of the files after the failed one.
TEST(CommitOrderTest, AFilesStopFollowsThePassAndTheFailuresOfEarlierFilesOnly) {
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "file 1 failed" : "the pass stopped");
    CommitOrder order(8, 100);
    std::stop_source pass;
    std::vector<std::stop_token> stops;
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(order.WaitForTurn(i, 1, pass.get_token()));
      stops.push_back(order.FileStop(i));
    }
    for (const std::stop_token& stop : stops) EXPECT_FALSE(stop.stop_requested());
    if (fail)
      order.Fail(1);
    else
      pass.request_stop();
    EXPECT_EQ(stops[0].stop_requested(), !fail);
    EXPECT_EQ(stops[1].stop_requested(), !fail);
    EXPECT_TRUE(stops[2].stop_requested());
  }
}

}  // namespace
}  // namespace rivu
