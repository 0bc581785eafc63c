#pragma once
// The file name a progress display shows, changing at most ten times a second: a pass over
// many small files starts hundreds of them a second, and a name replaced at that rate can
// neither be read nor drawn cheaply. The display asks on every tick with the name the pass
// reports; a new name is taken when the one shown has stood for the interval, so the last
// name reported is shown at most one interval late.
#include <chrono>

#include "platform/text.h"

namespace rivu {

class PacedFileName {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(100);

  // The name to show at `now`, given the name the pass reports now.
  const WideString& Show(const WideString& reported, Clock::time_point now);

  // Forgets the name shown (a new pass): the next name is shown at once.
  void Reset() { *this = {}; }

 private:
  WideString shown_;
  Clock::time_point changed_{};
  bool anyShown_ = false;
};

}  // namespace rivu
