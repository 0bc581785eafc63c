// The program icon: the game's initials on a night-blue shield inside a gold ring.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "skin_pictures.h"
#include "skin_style.h"

namespace skin {

// Everything is drawn on a 256-unit grid and scaled by size / 256. At 16 px the factor is 0.0625,
// so the ring's radius of 118 becomes about 7.4 px. Each size comes from the paths rather than
// from resizing a bitmap.
QImage Icon(int size) {
  QImage image = TransparentImage(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size / 256.0, size / 256.0);
  const QPointF c(128, 128);
  QLinearGradient ring(0, 8, 0, 248);
  ring.setColorAt(0, kGoldLight);
  ring.setColorAt(0.5, kGold);
  ring.setColorAt(1, kGoldDark);
  p.setPen(QPen(QColor(40, 24, 6), 3));
  p.setBrush(ring);
  p.drawEllipse(c, 118, 118);
  QRadialGradient field(QPointF(100, 90), 150);
  field.setColorAt(0, QColor(70, 62, 140));
  field.setColorAt(0.6, QColor(24, 22, 64));
  field.setColorAt(1, kNight);
  p.setBrush(field);
  p.setPen(QPen(QColor(40, 24, 6), 2));
  p.drawEllipse(c, 100, 100);
  QFont font = PixelFont(QStringLiteral("DejaVu Serif"), 104, true);
  QPainterPath text;
  text.addText(0, 0, font, QStringLiteral("TII"));
  QRectF box = text.boundingRect();
  text.translate(c - box.center());
  // The 6-unit outline lies half outside the letters. The face filled next covers the inner half,
  // leaving a 3-unit dark edge.
  p.setPen(QPen(QColor(30, 14, 2), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(text);
  QLinearGradient face(0, text.boundingRect().top(), 0, text.boundingRect().bottom());
  face.setColorAt(0, QColor(255, 246, 200));
  face.setColorAt(0.5, kGoldLight);
  face.setColorAt(0.55, QColor(196, 142, 52));
  face.setColorAt(1, QColor(250, 214, 120));
  p.setPen(Qt::NoPen);
  p.fillPath(text, face);
  return image;
}

}  // namespace skin
