/*
 * A new name passes only once the interval since the last change is over.
 */
#include "app/state/paced_file_name.h"

namespace rivu {

const WideString& PacedFileName::Show(const WideString& reported, Clock::time_point now) {
  if (reported == shown_) return shown_;
  // The first name passes at once, whatever changed_ holds.
  if (anyShown_ && now - changed_ < kInterval) return shown_;
  shown_ = reported;
  changed_ = now;
  anyShown_ = true;
  return shown_;
}

}  // namespace rivu
