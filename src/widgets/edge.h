#pragma once
// One-pixel 3-D edges in the manner of the classic DrawEdge call: each edge kind has a colour
// for its top and left sides and one for its bottom and right sides.
#include <QRect>

class QPainter;

namespace rivu {

enum EdgeKind : unsigned {
  BDR_RAISEDOUTER = 1,  // top-left 3-D light, bottom-right 3-D dark shadow
  BDR_SUNKENOUTER = 2,  // top-left shadow, bottom-right highlight
  BDR_RAISEDINNER = 4,  // top-left highlight, bottom-right shadow
  BDR_SUNKENINNER = 8,  // top-left 3-D dark shadow, bottom-right 3-D light
};

enum EdgeSides : unsigned {
  BF_LEFT = 1,
  BF_TOP = 2,
  BF_RIGHT = 4,
  BF_BOTTOM = 8,
  BF_TOPLEFT = BF_TOP | BF_LEFT,
  BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
  BF_RECT = BF_TOPLEFT | BF_BOTTOMRIGHT,
};

// Draws one edge kind on the chosen sides of `rect` (its outermost pixels).
void DrawEdge(QPainter& painter, const QRect& rect, EdgeKind kind, unsigned sides);

}  // namespace rivu
