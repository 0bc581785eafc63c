/*
 * Implements the skin's shared helpers: a font sized in pixels with antialiasing and full hinting
 * requested, a chamfered-rectangle path, and a fully transparent ARGB canvas for the button and
 * icon pictures.
 */
#include "skin_style.h"

namespace skin {

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// The path runs clockwise from the top edge's left end. For example, (0, 0, 800, 600) with a
// chamfer of 20 starts at (20, 0).
QPainterPath ChamferedRect(const QRectF& r, qreal c) {
  QPainterPath path;
  path.moveTo(r.left() + c, r.top());
  path.lineTo(r.right() - c, r.top());
  path.lineTo(r.right(), r.top() + c);
  path.lineTo(r.right(), r.bottom() - c);
  path.lineTo(r.right() - c, r.bottom());
  path.lineTo(r.left() + c, r.bottom());
  path.lineTo(r.left(), r.bottom() - c);
  path.lineTo(r.left(), r.top() + c);
  path.closeSubpath();
  return path;
}

QImage TransparentImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace skin
