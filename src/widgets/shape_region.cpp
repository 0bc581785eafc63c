#include "widgets/shape_region.h"

namespace rivu {
namespace {

QImage AsRgb32(const QImage& picture) {
  if (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32) {
    return picture;
  }
  return picture.convertToFormat(QImage::Format_ARGB32);
}

// Calls `onRun(y, x0, x1)` for every run, x1 exclusive.
template <typename OnRun>
void ScanRuns(const QImage& picture, OnRun onRun) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return;
  const QImage pixels = AsRgb32(picture);
  const QRgb key = pixels.pixel(0, 0) & RGB_MASK;
  const int width = pixels.width();
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] & RGB_MASK) == key) ++x;
      if (x == width) break;
      const int start = x;
      while (x < width && (row[x] & RGB_MASK) != key) ++x;
      onRun(y, start, x);
    }
  }
}

}  // namespace

std::vector<QRect> ShapeRuns(const QImage& picture, QPoint offset) {
  std::vector<QRect> runs;
  ScanRuns(picture, [&](int y, int x0, int x1) {
    runs.emplace_back(x0 + offset.x(), y + offset.y(), x1 - x0, 1);
  });
  return runs;
}

QRegion ShapeRegion(const QImage& picture, QPoint offset) {
  // Rows with the same runs as the row above join it in one band, so the region is built
  // directly in the banded form QRegion keeps (sorted by y, then x; no two rectangles abut).
  struct Band {
    int top;
    int height;
    std::vector<std::pair<int, int>> runs;
  };
  std::vector<Band> bands;
  std::vector<std::pair<int, int>> row;
  int rowY = -1;
  auto flushRow = [&] {
    if (rowY < 0) return;
    if (!bands.empty() && bands.back().top + bands.back().height == rowY &&
        bands.back().runs == row) {
      ++bands.back().height;
    } else {
      bands.push_back({rowY, 1, row});
    }
    row.clear();
  };
  ScanRuns(picture, [&](int y, int x0, int x1) {
    if (y != rowY) {
      flushRow();
      rowY = y;
    }
    row.emplace_back(x0, x1);
  });
  flushRow();

  std::vector<QRect> rects;
  for (const Band& band : bands) {
    for (const auto& [x0, x1] : band.runs) {
      rects.emplace_back(x0 + offset.x(), band.top + offset.y(), x1 - x0, band.height);
    }
  }
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

}  // namespace rivu
