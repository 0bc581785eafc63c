#include "widgets/gradient_color.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(GradientColor, Table) {
  struct Case {
    TColor begin, end;
    int step, total;
    TColor expected;
  };
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 0, 2, 0x000000},
      {0x000000, 0xFFFFFF, 1, 2, 0x7F7F7F},                // 127.5 truncated
      {0x000000, 0xFFFFFF, 2, 2, 0xFFFFFF},                // the end itself at step = total
      {RGBColor(100, 0, 0), 0, 1, 3, RGBColor(66, 0, 0)},  // 66.67: truncated, not 67
      {RGBColor(0, 100, 200), RGBColor(10, 50, 0), 1, 4, RGBColor(2, 87, 150)},
      // The main window's colours over its 408-pixel track.
      {11368785, 16767347, 0, 408, RGBColor(81, 121, 173)},
      {11368785, 16767347, 203, 408, RGBColor(97, 168, 213)},
      {11368785, 16767347, 407, 408, RGBColor(114, 216, 254)},
      // Only the low three bytes count.
      {0xFF00000F, 0x01000000, 0, 5, 0x00000F},
      // An empty track gives the first colour instead of dividing by zero.
      {RGBColor(1, 2, 3), clWhite, 5, 0, RGBColor(1, 2, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GradientColor(c.begin, c.end, c.step, c.total), c.expected)
        << std::hex << c.begin << " " << c.end << " " << std::dec << c.step << "/" << c.total;
  }
}

}  // namespace
}  // namespace rivu
