#pragma once
// The speed of a running pass and the time it has left, from the job's byte counters sampled
// by whoever shows the progress (the window's timer, rivu-update's progress line).
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace rivu {

class TransferSpeed {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the received-bytes counter as it is at `now`. A counter that went back (a new pass,
  // a transfer started over) starts the measure afresh.
  void Sample(uint64_t received, Clock::time_point now);

  // Bytes per second over the last few seconds; empty until a second of samples is there.
  std::optional<double> BytesPerSecond() const;

  // How long the counter has not moved, as of the last sample.
  Clock::duration SinceLastByte() const;

 private:
  struct Point {
    Clock::time_point at;
    uint64_t received;
  };
  std::deque<Point> points_;
  Clock::time_point lastMove_{};
};

// How long the counter may stand still before the transfer counts as waiting for the server.
inline constexpr std::chrono::seconds kWaitingForServerAfter{5};

// "12,4 МБ/с, осталось 2 мин": the speed, and the time left for `remaining` bytes at that
// speed. Units step by 1024; the time left is rounded up to whole seconds under a minute,
// to whole minutes under an hour, then hours and minutes.
std::string TransferText(double bytesPerSecond, uint64_t remaining);

// "12,0 из 38,3 МБ": how much of the planned bytes has arrived, both in the unit of the whole
// (steps of 1024), one decimal with a comma; plain bytes without one ("500 из 900 Б").
std::string ReceivedOfText(uint64_t received, uint64_t planned);

// What the progress shows for a running pass at this moment: how much of how much has arrived,
// and beside it ("·") the speed and time left, or the waiting text when nothing has arrived
// for a while; nothing when no download is planned or everything has arrived.
std::string TransferStatus(const TransferSpeed& speed, uint64_t planned, uint64_t received);

inline constexpr char kWaitingForServerText[] = "Ожидание ответа сервера…";

}  // namespace rivu
