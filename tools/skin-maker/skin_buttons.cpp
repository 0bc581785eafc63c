// The button pictures: bronze bars for the wide buttons, an emerald orb for the play button,
// a gold cross for closing, and the open-folder glyph.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "skin_pictures.h"
#include "skin_style.h"

namespace skin {
namespace {

struct Shades {
  QColor top, bottom, text;
};

Shades WideShades(Look look) {
  switch (look) {
    case Look::Over:
      return {QColor(255, 234, 166), QColor(204, 154, 66), QColor(36, 20, 2)};
    case Look::Down:
      return {QColor(150, 108, 44), QColor(222, 186, 108), QColor(30, 16, 0)};
    case Look::Normal:
    default:
      return {QColor(240, 212, 140), QColor(170, 122, 48), kInk};
  }
}

void DrawEmbossedText(QPainter& p, const QRectF& box, const QString& text, const QColor& face,
                      const QColor& relief) {
  p.setPen(relief);
  p.drawText(box.translated(0, 1), Qt::AlignCenter, text);
  p.setPen(face);
  p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

QImage WideButton(const QString& caption, Look look) {
  QImage image = TransparentImage(113, 29);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  Shades s = WideShades(look);
  // The button draws its pressed picture 2 pixels right and down: that picture is 2 pixels
  // smaller, so that it ends at the button's edges instead of being cut by them.
  const qreal inset = look == Look::Down ? 2 : 0;
  QRectF body(0.5, 0.5, 112 - inset, 28 - inset);
  QPainterPath outline;
  outline.addRoundedRect(body, 7, 7);
  QLinearGradient g(body.topLeft(), body.bottomLeft());
  g.setColorAt(0, s.top);
  g.setColorAt(0.5, s.top.darker(108));
  g.setColorAt(0.52, s.bottom.lighter(108));
  g.setColorAt(1, s.bottom);
  p.fillPath(outline, g);
  p.setPen(QPen(QColor(64, 40, 10), 1));
  p.drawPath(outline);
  // Inner highlight line (a shadow line when pressed).
  QPainterPath inner;
  inner.addRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), 5.5, 5.5);
  p.setPen(QPen(look == Look::Down ? QColor(70, 44, 10, 120) : QColor(255, 250, 225, 170), 1));
  p.drawPath(inner);
  // PT Sans Bold (the window's own family) leaves "Полная проверка" room at both ends, where
  // DejaVu Sans Condensed Bold touched them.
  p.setFont(PixelFont(QStringLiteral("PT Sans"), 12, true));
  DrawEmbossedText(p, body, caption, s.text, QColor(255, 240, 200, 150));
  return image;
}

QImage PlayButton(const QString& caption, Look look) {
  QImage image = TransparentImage(110, 105);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QPointF c(55, 52);
  QColor light(120, 236, 140), mid(28, 150, 70), dark(6, 60, 28);
  if (look == Look::Over) {
    light = QColor(170, 255, 180);
    mid = QColor(44, 186, 90);
    dark = QColor(10, 82, 38);
  } else if (look == Look::Down) {
    light = QColor(80, 190, 100);
    mid = QColor(20, 116, 54);
    dark = QColor(4, 44, 20);
  }
  // Gold bezel.
  QLinearGradient bezel(c - QPointF(0, 50), c + QPointF(0, 50));
  bezel.setColorAt(0, kGoldLight);
  bezel.setColorAt(0.5, kGold);
  bezel.setColorAt(1, kGoldDark);
  p.setPen(QPen(QColor(40, 24, 6), 1.2));
  p.setBrush(bezel);
  p.drawEllipse(c, 50, 50);
  // The orb, lit from the top left.
  QRadialGradient orb(c + QPointF(-14, -18), 60);
  orb.setColorAt(0, light);
  orb.setColorAt(0.5, mid);
  orb.setColorAt(1, dark);
  p.setBrush(orb);
  p.setPen(QPen(QColor(8, 40, 18), 1));
  p.drawEllipse(c, 43, 43);
  // Glass highlight.
  QLinearGradient shine(c - QPointF(0, 42), c);
  shine.setColorAt(0, QColor(255, 255, 255, look == Look::Down ? 60 : 130));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawEllipse(QRectF(c.x() - 32, c.y() - 40, 64, 40));
  // Caption.
  p.setFont(PixelFont(QStringLiteral("DejaVu Sans"), 19, true));
  QRectF box(c.x() - 43, c.y() - 14, 86, 28);
  if (look == Look::Down) box.translate(1, 1);
  p.setPen(QColor(0, 30, 10, 200));
  p.drawText(box.translated(1, 2), Qt::AlignCenter, caption);
  p.setPen(QColor(255, 252, 230));
  p.drawText(box, Qt::AlignCenter, caption);
  return image;
}

QImage CloseCross(Look look) {
  QImage image = TransparentImage(20, 20);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  QColor disc = look == Look::Over   ? QColor(150, 36, 28)
                : look == Look::Down ? QColor(90, 18, 14)
                                     : QColor(34, 38, 60);
  QRadialGradient g(QPointF(8, 7), 12);
  g.setColorAt(0, disc.lighter(150));
  g.setColorAt(1, disc);
  p.setBrush(g);
  p.setPen(QPen(kGold, 1));
  p.drawEllipse(QRectF(1, 1, 18, 18));
  QPen cross(look == Look::Normal ? kGoldLight : QColor(255, 240, 220), 2.2, Qt::SolidLine,
             Qt::RoundCap);
  p.setPen(cross);
  qreal o = look == Look::Down ? 0.6 : 0;
  p.drawLine(QPointF(6.5 + o, 6.5 + o), QPointF(13.5 + o, 13.5 + o));
  p.drawLine(QPointF(13.5 + o, 6.5 + o), QPointF(6.5 + o, 13.5 + o));
  return image;
}

QImage FolderGlyph() {
  QImage image = TransparentImage(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(120, 84, 20), 1));
  // Back of the folder with its tab.
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6.0, 3.5);
  back.lineTo(7.5, 5.0);
  back.lineTo(13.5, 5.0);
  back.lineTo(13.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.setBrush(QColor(214, 168, 64));
  p.drawPath(back);
  // The open front flap.
  QPainterPath front;
  front.moveTo(3.5, 7.5);
  front.lineTo(15.0, 7.5);
  front.lineTo(13.0, 13.5);
  front.lineTo(1.5, 13.5);
  front.closeSubpath();
  QLinearGradient g(0, 7, 0, 14);
  g.setColorAt(0, QColor(255, 226, 130));
  g.setColorAt(1, QColor(236, 186, 74));
  p.setBrush(g);
  p.drawPath(front);
  return image;
}

}  // namespace skin
