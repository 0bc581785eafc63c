/*
 * Computes the contrast ratio of two colours from their relative luminance, with each sRGB channel
 * first converted to linear light.
 */
#include "app/status_colors.h"

#include <algorithm>
#include <cmath>

namespace rivu {
namespace {

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  double la = Luminance(a);
  double lb = Luminance(b);
  // Black on white gives 1.05 / 0.05 = 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace rivu
