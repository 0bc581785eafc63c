// The gate in front of one server: requests beyond its limit wait and go in as others leave,
// never more than the limit at once and none left waiting while there is room; a stop ends a
// wait for room and a pause after a busy answer at once.
#include "update/transport/server_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace rivu {
namespace {

using namespace std::chrono_literals;
using Answer = ServerGate::Answer;

TEST(ServerGateTest, ManyThreadsNeverExceedTheLimitAndNoneIsLeftWaiting) {
  // Three at once over HTTP/1.1; the limit starts there (below kStartRequests) and stays.
  ServerGate gate(3);
  ASSERT_EQ(gate.Limit(), 3u);
  std::atomic<int> inside{0}, most{0};
  std::atomic<long> served{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ServerGate::Ticket ticket;
        ASSERT_TRUE(gate.Enter({}, ticket));
        const int now = ++inside;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        if (i % 64 == 0) std::this_thread::yield();
        --inside;
        EXPECT_FALSE(gate.Leave(ticket, Answer::kServed, 0ms, false));
        ++served;
      }
    });
  }
  // A wake-up lost on the way would leave a thread waiting with the gate empty: the join
  // would hang and the test time out.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(served.load(), 12 * 2000);
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(most.load(), 3) << "the gate let fewer through at once than it may";
}

TEST(ServerGateTest, AStopEndsAWaitForRoomAndTheRoomGoesToTheNextWaiter) {
  ServerGate gate(1);
  ServerGate::Ticket first;
  ASSERT_TRUE(gate.Enter({}, first));
  std::stop_source stopped;
  auto waitingStopped = std::async(std::launch::async, [&] {
    ServerGate::Ticket ticket;
    return gate.Enter(stopped.get_token(), ticket);
  });
  auto waitingOn = std::async(std::launch::async, [&] {
    ServerGate::Ticket ticket;
    const bool entered = gate.Enter({}, ticket);
    gate.Leave(ticket, Answer::kServed, 0ms, false);
    return entered;
  });
  EXPECT_EQ(waitingStopped.wait_for(100ms), std::future_status::timeout);
  stopped.request_stop();
  ASSERT_EQ(waitingStopped.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waitingStopped.get());
  // The place the first request leaves goes to the waiter that was not stopped.
  EXPECT_EQ(waitingOn.wait_for(100ms), std::future_status::timeout);
  gate.Leave(first, Answer::kServed, 0ms, false);
  ASSERT_EQ(waitingOn.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waitingOn.get());
}

TEST(ServerGateTest, ABusyAnswerHalvesTheLimitPausesEveryoneAndAStopEndsThePause) {
  ServerGate gate(4);
  ServerGate::Ticket tickets[4];
  for (auto& t : tickets) ASSERT_TRUE(gate.Enter({}, t));
  // Turned away while others ran beside it: it goes again, after the server's Retry-After.
  EXPECT_TRUE(gate.Leave(tickets[0], Answer::kBusy, 30s, false));
  EXPECT_EQ(gate.Limit(), 2u);
  for (int i = 1; i < 4; ++i) gate.Leave(tickets[i], Answer::kServed, 0ms, false);
  // The gate is empty, but nothing goes before the pause ends; a stop ends the wait.
  std::stop_source stop;
  auto paused = std::async(std::launch::async, [&] {
    ServerGate::Ticket ticket;
    return gate.Enter(stop.get_token(), ticket);
  });
  EXPECT_EQ(paused.wait_for(200ms), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(paused.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(paused.get());
  // A request already stopped when it comes does not wait either.
  ServerGate::Ticket late;
  EXPECT_FALSE(gate.Enter(stop.get_token(), late));
}

}  // namespace
}  // namespace rivu
