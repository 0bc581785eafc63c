#include "update/transport/server_gate.h"

#include <algorithm>

namespace rivu {

ServerGate::ServerGate(unsigned most)
    : most_(std::max(most, 1u)), limit_(std::min(kStartRequests, std::max(most, 1u))) {}

bool ServerGate::Enter(std::stop_token stop, Ticket& ticket) {
  // The usual case: room now, no pause, and nobody to wake.
  {
    std::lock_guard lock(mutex_);
    if (!stop.stop_requested() && std::chrono::steady_clock::now() >= notBefore_ &&
        inFlight_ < limit_) {
      TakePlaceLocked(ticket);
      return true;
    }
  }
  // Otherwise it waits, and a stop wakes it. The callback is made before the lock is taken:
  // made for a stop already requested, it runs at once on this thread. The lock it takes and
  // leaves at once means a waiter is either still to check the stop or already asleep.
  const auto wakeAll = [this] {
    { std::lock_guard lock(mutex_); }
    room_.notify_all();
    pause_.notify_all();
  };
  const std::stop_callback<decltype(wakeAll)> onStop(stop, wakeAll);
  bool entered = false;
  unsigned wake = 0;
  {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (std::chrono::steady_clock::now() < notBefore_) {
        // A copy: the wait reads its deadline while the lock is released, when Leave may move
        // notBefore_.
        const auto until = notBefore_;
        pause_.wait_until(lock, until);
      } else if (inFlight_ < limit_) {
        TakePlaceLocked(ticket);
        entered = true;
        break;
      } else {
        room_.wait(lock);
      }
    }
    // Room left now goes to the next waiter: after this request entered (a pause that ended, a
    // limit that grew), or when it stopped after it was woken for room it does not take.
    wake = RoomLocked();
  }
  Wake(wake);
  return entered;
}

void ServerGate::TakePlaceLocked(Ticket& ticket) {
  ++inFlight_;
  ticket.round = round_;
  ticket.alone = limit_ == 1;
  ticket.entered = true;
}

bool ServerGate::Leave(Ticket& ticket, Answer answer, std::chrono::milliseconds retryAfter,
                       bool multiplexed) {
  if (!ticket.entered) return false;
  ticket.entered = false;
  bool again = false;
  unsigned wake = 0;
  {
    std::lock_guard lock(mutex_);
    again = LeaveLocked(ticket, answer, retryAfter, multiplexed);
    // Whatever the answer changed, the waiters are woken for the room there is now.
    wake = RoomLocked();
  }
  // Woken after the lock is left, so that the waiter does not wake only to wait for it.
  Wake(wake);
  return again;
}

bool ServerGate::LeaveLocked(const Ticket& ticket, Answer answer,
                             std::chrono::milliseconds retryAfter, bool multiplexed) {
  const unsigned running = inFlight_;
  --inFlight_;
  if (multiplexed && !multiplexed_) {
    multiplexed_ = true;
    most_ = kMostStreams;
    if (!lowered_) limit_ = most_;
  }
  switch (answer) {
    case Answer::kUnknown:
      return false;
    case Answer::kServed:
      answered_ = true;
      // Before the server first turned a request away: one more per answer (a few round trips
      // reach the most); after: one more per two rounds of answers.
      if (!lowered_ || ++answersSinceGrowth_ >= 2 * limit_) {
        answersSinceGrowth_ = 0;
        limit_ = std::min(most_, limit_ + 1);
      }
      return false;
    case Answer::kBusy:
    case Answer::kRefused:
      break;
  }
  // A refused connection from a server never heard from in this pass is a server that is
  // down, not one that is full.
  if (answer == Answer::kRefused && !answered_) return false;
  if (retryAfter > kMostRetryAfter) return false;
  if (ticket.round == round_) {
    // The first request of this round turned away: half as many at once from now on. The
    // others of the round, sent before the gate knew, go again without lowering it further.
    if (ticket.alone) return false;
    limit_ = std::max(1u, std::min(limit_, running) / 2);
    ++round_;
    lowered_ = true;
    answersSinceGrowth_ = 0;
  }
  const std::chrono::milliseconds pause = retryAfter.count() > 0 ? retryAfter : kBusyPause;
  notBefore_ = std::max(notBefore_, std::chrono::steady_clock::now() + pause);
  return true;
}

unsigned ServerGate::RoomLocked() const {
  return limit_ > inFlight_ ? limit_ - inFlight_ : 0;
}

void ServerGate::Wake(unsigned room) {
  // Usually there is room for one: waking every waiter would send all but one back to sleep,
  // once per answer.
  if (room == 1)
    room_.notify_one();
  else if (room > 1)
    room_.notify_all();
}

unsigned ServerGate::Limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

}  // namespace rivu
