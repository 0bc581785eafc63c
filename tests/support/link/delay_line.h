#pragma once
// One direction of one relayed connection: the bytes read from one end, each held until its
// time to arrive at the other end, then written there in order. The end of the stream travels
// the same way, as a last, empty piece.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace rivu::link {

class DelayLine {
 public:
  // Bytes read at some moment, to be delivered at `dueNs` (monotonic nanoseconds).
  void Push(int64_t dueNs, const char* data, size_t size);
  // The end of the stream, delivered after everything pushed before it.
  void PushEnd(int64_t dueNs);

  bool Empty() const { return pieces_.empty(); }
  size_t HeldBytes() const { return held_; }
  // When the first piece is due; meaningful unless Empty().
  int64_t FrontDueNs() const { return pieces_.front().dueNs; }

  enum class Delivery { kWaiting, kBlocked, kEnded, kBroken };
  // Writes the pieces due by `nowNs` to `fd` (non-blocking): kWaiting when the rest is not due
  // yet (or nothing is left), kBlocked when the socket took no more, kEnded when the end of the
  // stream was passed on (write side shut), kBroken when the socket failed.
  Delivery Deliver(int fd, int64_t nowNs);

 private:
  struct Piece {
    int64_t dueNs;
    std::vector<char> bytes;  // empty: the end of the stream
    size_t sent = 0;
  };
  std::deque<Piece> pieces_;
  size_t held_ = 0;
};

}  // namespace rivu::link
