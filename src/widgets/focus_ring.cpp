/*
 * Builds a focus frame that follows a picture's outline. The picture is first reduced to an
 * inside/outside mask by an alpha threshold. Each inside pixel's square neighbourhoods are then
 * searched to find whether it lies in the band at the requested distance from the outline.
 */
#include "widgets/focus_ring.h"

#include <vector>

namespace rivu {
namespace {

constexpr int kShapeAlpha = 128;

// Whether a pixel outside the shape lies within `distance` steps (diagonal ones included) of
// (x, y).
template <typename Shape>
bool WithinOf(const Shape& shape, int x, int y, int distance) {
  // Scans the (2·distance+1)² square around the pixel, so distance counts chessboard steps; with
  // inset 2 and width 2, each inside pixel checks up to 81 neighbours.
  for (int dy = -distance; dy <= distance; ++dy)
    for (int dx = -distance; dx <= distance; ++dx)
      if (!shape(x + dx, y + dy)) return true;
  return false;
}

}  // namespace

QImage FocusRing(const QImage& picture, const QColor& color, int inset, int width) {
  if (picture.isNull()) return {};
  const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
  const int w = source.width();
  const int h = source.height();
  std::vector<bool> inside(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x)
      inside[static_cast<size_t>(y) * w + x] = qAlpha(line[x]) >= kShapeAlpha;
  }
  // Anything beyond the picture's border counts as outside, so even a fully opaque rectangle gets
  // a ring along its border.
  auto shape = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && inside[static_cast<size_t>(y) * w + x];
  };
  QImage ring(w, h, QImage::Format_ARGB32_Premultiplied);
  ring.fill(Qt::transparent);
  const QRgb paint = color.rgba();
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(ring.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (!shape(x, y)) continue;
      // With inset 2 and width 2, a pixel whose nearest outside pixel is 3 or 4 steps away is
      // painted, and one 1 or 2 steps away is skipped.
      if (WithinOf(shape, x, y, inset + width) && !WithinOf(shape, x, y, inset)) out[x] = paint;
    }
  }
  return ring;
}

QColor FocusRingColor() {
  return QColor(115, 217, 255);
}

}  // namespace rivu
