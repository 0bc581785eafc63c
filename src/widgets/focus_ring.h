#pragma once
// The focus frame of an image button: a band just inside the edge of the button's picture, so
// that the frame follows the picture's own outline (a round button gets a round frame, a
// rounded plate a rounded one), keeps the picture's outermost outline, and stays within the
// pixels the skin gives the button.
#include <QColor>
#include <QImage>

namespace rivu {

// An image of the picture's size (premultiplied ARGB) that is `color` on every pixel of the
// picture's shape (alpha of at least half) whose distance to the shape's edge (the nearest
// pixel outside the shape, or beyond the picture's border; counted in steps that may go
// diagonally) is more than `inset` and at most `inset + width`, and transparent elsewhere. An
// empty picture gives an empty image.
QImage FocusRing(const QImage& picture, const QColor& color, int inset, int width);

// The colour of the frame: the light blue the skin's progress bars run to, which stands out
// from the buttons' gold and green.
QColor FocusRingColor();

}  // namespace rivu
