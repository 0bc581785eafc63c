#pragma once
// How many requests one server takes at once, learnt while a pass runs. Servers limit the
// connections of one address (nginx's limit_conn, a shared address in a café or a campus) and
// answer the rest with 503 or 429, or refuse or reset the connection. The gate starts with as
// many requests as a browser opens to one host (kStartRequests), one more after each answer
// until the server first turns one away; then it halves on such an answer, lets nothing through
// for a pause (the server's Retry-After, else kBusyPause), and grows back by one only after
// twice as many answers as it lets through. A request turned away while others ran beside it
// goes again once there is room: it is no failure of the server. A request turned away while
// it ran alone is the server's failure (the caller moves on to the next server).
// A server that speaks HTTP/2 carries its requests as streams of one connection: once one of
// its answers came that way, the gate lets as many through as the pass sends.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace rivu {

class ServerGate {
 public:
  // A browser's connections to one host.
  static constexpr unsigned kStartRequests = 6;
  // The streams of one HTTP/2 connection the gate lets through at once.
  static constexpr unsigned kMostStreams = 256;
  // A Retry-After longer than this is not waited for: the server counts as failing.
  static constexpr std::chrono::seconds kMostRetryAfter{60};
  // The wait after a server turned a request away without saying how long: a moment for it to
  // finish what it has, and for a stop to be heard before the request goes again.
  static constexpr std::chrono::milliseconds kBusyPause{300};

  // At most `most` requests at once over HTTP/1.1 (at least one).
  explicit ServerGate(unsigned most);

  // A request's place in the gate.
  struct Ticket {
    uint64_t round = 0;  // the number of times the gate had lowered its limit when it came in
    bool alone = false;  // the gate let only this request through at the time
    bool entered = false;
  };
  // How a request through the gate ended.
  enum class Answer {
    kServed,   // the server answered (whatever the status)
    kBusy,     // 503 or 429: too many requests at once
    kRefused,  // the connection was refused or reset before an answer
    kUnknown,  // stopped, timed out, or a failure that says nothing about the load
  };

  // Waits until the request may go (room, and any Retry-After passed); false when `stop` is
  // requested first (the wait wakes on it).
  bool Enter(std::stop_token stop, Ticket& ticket);
  // The request of `ticket` ended as `answer` (`retryAfter`: what the server asked for, zero
  // when nothing; `multiplexed`: the answer came as an HTTP/2 stream). True when a busy or
  // refused answer came only from the number of requests at once: the request goes again to
  // the same server.
  bool Leave(Ticket& ticket, Answer answer, std::chrono::milliseconds retryAfter, bool multiplexed);

  // The requests it lets through at once now (for tests and the log).
  unsigned Limit() const;

 private:
  // Leave's count and limits, under the lock.
  bool LeaveLocked(const Ticket& ticket, Answer answer, std::chrono::milliseconds retryAfter,
                   bool multiplexed);
  // Counts the request of `ticket` in, under the lock.
  void TakePlaceLocked(Ticket& ticket);
  // The requests there is room for now, under the lock.
  unsigned RoomLocked() const;
  // Wakes as many waiters as there is `room` for, after the lock is left.
  void Wake(unsigned room);

  mutable std::mutex mutex_;
  std::condition_variable room_;   // a request left: for those waiting for room
  std::condition_variable pause_;  // only a stop ends a pause early
  unsigned most_;
  unsigned limit_;
  unsigned inFlight_ = 0;
  uint64_t round_ = 0;
  unsigned answersSinceGrowth_ = 0;
  bool lowered_ = false;   // the server turned a request away in this pass
  bool answered_ = false;  // the server answered at least once in this pass
  bool multiplexed_ = false;
  std::chrono::steady_clock::time_point notBefore_{};
};

}  // namespace rivu
