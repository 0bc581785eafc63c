/*
 * Chooses the main window's top-left corner within the screen's available area.
 */
#include "app/window_placement.h"

#include <algorithm>

namespace rivu {

QPoint WindowPlacement(const QRect& available, const QSize& size) {
  if (available.isEmpty()) return kLaidOutWindowPosition;
  if (available.contains(QRect(kLaidOutWindowPosition, size))) return kLaidOutWindowPosition;
  int x = available.left() + (available.width() - size.width()) / 2;
  int y = available.top() + (available.height() - size.height()) / 2;
  // An 800-wide window in a 600-wide area gives x = left - 100, so the max pins it to the left
  // edge.
  return QPoint(std::max(x, available.left()), std::max(y, available.top()));
}

}  // namespace rivu
