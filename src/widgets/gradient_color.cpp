#include "widgets/gradient_color.h"

#include <algorithm>
#include <cstdint>

namespace rivu {

TColor GradientColor(TColor begin, TColor end, int step, int total) {
  if (total <= 0) return begin & 0xFFFFFF;
  TColor result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::int64_t b = (begin >> shift) & 0xFF;
    const std::int64_t e = (end >> shift) & 0xFF;
    // trunc(b + (e - b) * step / total) == trunc((b * total + (e - b) * step) / total); C++
    // integer division truncates toward zero, as the real-valued formula does.
    const std::int64_t value = (b * total + (e - b) * step) / total;
    result |= static_cast<TColor>(std::clamp<std::int64_t>(value, 0, 255)) << shift;
  }
  return result;
}

}  // namespace rivu
