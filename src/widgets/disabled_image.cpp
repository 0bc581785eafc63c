/*
 * Fades a button picture for its disabled look. Indexed pictures keep their pixels and are only
 * flagged. Every other colour type is copied, has its alpha divided by three, and is stored back
 * as grey-with-alpha or colour-with-alpha.
 */
#include "widgets/disabled_image.h"

namespace rivu {

TAlphaImage DeriveDisabledImage(const TAlphaImage& normal) {
  TAlphaImage disabled = normal;
  if (normal.Empty()) return disabled;
  switch (normal.ColorType()) {
    case PngColorType::Indexed:
      disabled.Assign(normal.Pixels(), PngColorType::Indexed, true);
      return disabled;
    case PngColorType::Gray:
    case PngColorType::GrayAlpha:
    case PngColorType::Rgb:
    case PngColorType::RgbAlpha:
      break;
  }
  QImage pixels = normal.Pixels().copy();
  for (int y = 0; y < pixels.height(); ++y) {
    uchar* row = pixels.scanLine(y);
    // Byte 3 of each four-byte pixel is taken as alpha; the division truncates, so 100 becomes 33
    // and 0 stays 0.
    for (int x = 0; x < pixels.width(); ++x) row[x * 4 + 3] = row[x * 4 + 3] / 3;
  }
  const bool gray =
      normal.ColorType() == PngColorType::Gray || normal.ColorType() == PngColorType::GrayAlpha;
  disabled.Assign(std::move(pixels), gray ? PngColorType::GrayAlpha : PngColorType::RgbAlpha,
                  false);
  return disabled;
}

}  // namespace rivu
