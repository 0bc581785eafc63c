#pragma once
// The colour at one step of a linear gradient between two RGB colour values.
#include "widgets/color.h"

namespace rivu {

// For red, green and blue separately: trunc(begin + (end - begin) * step / total), the
// quotient taken exactly and truncated toward zero. Only the low three bytes of begin and end
// count. A total of 0 or below (an empty track) gives `begin`; channels are kept in 0..255.
TColor GradientColor(TColor begin, TColor end, int step, int total);

}  // namespace rivu
