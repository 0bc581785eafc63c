/*
 * Turns the job record's current file into the status line's text, and a percentage into a bar
 * position rounded half to even.
 */
#include "app/progress_text.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "app/app_texts.h"

namespace rivu {

WideString ProgressStatusText(std::u16string_view currentFile) {
  WideString name = ExtractFileName(currentFile);
  if (Trim(name).empty()) return kLoadingFileText;
  return WideString(kCheckingFileText) + name;
}

std::int32_t BarPosition(float percent) {
  if (std::isnan(percent)) return 0;
  double value = percent;
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  // std::nearbyint rounds in the current mode, which is to-nearest-even unless changed.
  int saved = std::fegetround();
  // Forced here and restored below, so 98.5 gives 98 whatever mode the caller had set.
  std::fesetround(FE_TONEAREST);
  double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<std::int32_t>(rounded);
}

}  // namespace rivu
