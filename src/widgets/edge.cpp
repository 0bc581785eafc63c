/*
 * Paints the one-pixel 3-D edges of frames: each edge kind maps to a pair of system colours, which
 * are turned into QColors and filled as single-pixel lines along the requested sides.
 */
#include "widgets/edge.h"

#include <QPainter>

#include "widgets/color.h"

namespace rivu {
namespace {

struct EdgeColors {
  TColor topLeft;
  TColor bottomRight;
};

EdgeColors ColorsOf(EdgeKind kind) {
  switch (kind) {
    case BDR_RAISEDOUTER:
      return {cl3DLight, cl3DDkShadow};
    case BDR_SUNKENOUTER:
      return {clBtnShadow, clBtnHighlight};
    case BDR_RAISEDINNER:
      return {clBtnHighlight, clBtnShadow};
    case BDR_SUNKENINNER:
      return {cl3DDkShadow, cl3DLight};
  }
  // Reached for a value outside the four listed kinds, such as two kinds or-ed together; such a
  // value gets the sunken-outer pair.
  return {clBtnShadow, clBtnHighlight};
}

}  // namespace

void DrawEdge(QPainter& painter, const QRect& rect, EdgeKind kind, unsigned sides) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const EdgeColors colors = ColorsOf(kind);
  const QColor topLeft = ColorToQColor(colors.topLeft);
  const QColor bottomRight = ColorToQColor(colors.bottomRight);
  const int left = rect.left(), top = rect.top();
  const int right = rect.right(), bottom = rect.bottom();  // inclusive
  if (sides & BF_LEFT) painter.fillRect(QRect(left, top, 1, rect.height()), topLeft);
  if (sides & BF_TOP) painter.fillRect(QRect(left, top, rect.width(), 1), topLeft);
  // Right and bottom are drawn after top and left, so the top-right and bottom-left corner pixels
  // end up in the bottom-right colour.
  if (sides & BF_RIGHT) painter.fillRect(QRect(right, top, 1, rect.height()), bottomRight);
  if (sides & BF_BOTTOM) painter.fillRect(QRect(left, bottom, rect.width(), 1), bottomRight);
}

}  // namespace rivu
