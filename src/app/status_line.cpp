/*
 * Fits a prefix and a name into a pixel width by eliding the middle of the name.
 */
#include "app/status_line.h"

namespace rivu {

QString FittedStatusText(const QString& prefix, const QString& name, const QFontMetrics& metrics,
                         int width) {
  const QString whole = prefix + name;
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  const int room = width - metrics.horizontalAdvance(prefix);
  // When the prefix alone fills the width, the whole text is cut at its right end instead.
  if (room <= 0) return metrics.elidedText(whole, Qt::ElideRight, width);
  return prefix + metrics.elidedText(name, Qt::ElideMiddle, room);
}

}  // namespace rivu
