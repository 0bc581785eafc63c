#pragma once
// The body of a download as it reaches its file, read on another thread while it still
// arrives (streaming_decode.h). The download reports how far the file holds the body; a
// reader waits for the bytes it wants. When the body starts over (the server sent it whole
// after all, or the kept bytes were dropped), what a reader took is no longer the file's, and
// every wait gives up from then on; so it does once the download ends unfinished.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace rivu {

class ArrivingBytes {
 public:
  // The file holds the body up to `end` now.
  void Arrived(uint64_t end);
  // What was read so far is no longer the file's: every wait gives up from now on.
  void Abandon();
  // No more bytes come. Unless `complete`, waits give up; otherwise they end at the body's end.
  void Ended(bool complete);

  // Waits until the file holds the body up to `wanted`, and returns how far it holds it: at
  // least `wanted`, or less when the complete body is shorter. Nothing when the reader is to
  // give up.
  std::optional<uint64_t> WaitFor(uint64_t wanted);

  // True when the body ended complete and never started over: what was read is the file's.
  bool Whole();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t end_ = 0;
  uint64_t wanted_ = 0;  // what the waiting reader waits for; 0 when none waits
  bool complete_ = false;
  bool abandoned_ = false;
};

}  // namespace rivu
