// The window picture: a chamfered steel frame with a gold rim, a title bar, a night landscape
// with the game's name where the news page appears, and a parchment panel for the progress
// area, the folder edit and the buttons.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>

#include "skin_pictures.h"
#include "skin_style.h"

namespace skin {
namespace {

// The picture's fixed size. The frame gradient, the rim rectangles, the outline and the mask loop
// in Background all span these two values, so changing them resizes every part together.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Where the news page appears. Sky, planet, land and logo are clipped to it in Background, and
// PaintNewsFrame borders it. Its pixel columns run 11 to 785 and its rows 42 to 484.
const QRectF kNewsArea(11, 42, 775, 443);
// The panel runs from y 490 to 592, leaving 8 rows of steel frame below it inside the 600-row
// outline.
const QRectF kPanel(11, 490, 775, 102);
// The play socket's rings are centred here. The widest, the radius-64 shadow, would reach x 802,
// so the outline clip set in Background cuts it at the window's edge.
const QPointF kPlayCentre(738, 532);

// Fills the outline with steel that is darkest at mid-height (y 300) and lighter at the top and
// bottom. It is called while smoothing is off, so the fill's edge stays hard. It then turns
// smoothing on for the rims.
void PaintFrame(QPainter& p, const QPainterPath& outline) {
  QLinearGradient steel(0, 0, 0, kHeight);
  steel.setColorAt(0, kSteel);
  steel.setColorAt(0.5, kSteelDark);
  steel.setColorAt(1, kSteel);
  p.fillPath(outline, steel);
  // Gold rim just inside the outline.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kGoldDark, 3));
  // Inset by 2.5, a 3-px pen covers pixels 1 to 4 inside the outline. The 1-px gold line drawn
  // next on the same path sits in the middle of that dark band.
  p.drawPath(ChamferedRect(QRectF(2.5, 2.5, kWidth - 5, kHeight - 5), 18));
  p.setPen(QPen(kGold, 1));
  p.drawPath(ChamferedRect(QRectF(2.5, 2.5, kWidth - 5, kHeight - 5), 18));
  p.setPen(QPen(QColor(0, 0, 0, 140), 1));
  p.drawPath(ChamferedRect(QRectF(5.5, 5.5, kWidth - 11, kHeight - 11), 16));
}

// The bar spans rows 8 to 38. The gold line at y 39.5 fills exactly row 39, between the bar and
// the news frame's outer row at 40.
void PaintTitleBar(QPainter& p) {
  QRectF bar(8, 8, kWidth - 16, 30);
  QLinearGradient g(bar.topLeft(), bar.bottomLeft());
  g.setColorAt(0, QColor(58, 64, 92));
  g.setColorAt(1, QColor(20, 23, 38));
  p.fillPath(ChamferedRect(bar, 10), g);
  p.setPen(QPen(kGold, 1));
  p.drawLine(QPointF(20, 39.5), QPointF(kWidth - 20, 39.5));
  // Small gems at both ends of the title.
  for (qreal x : {20.0, 745.0}) {
    QPainterPath gem;
    gem.moveTo(x, 17);
    gem.lineTo(x + 4, 22);
    gem.lineTo(x, 27);
    gem.lineTo(x - 4, 22);
    gem.closeSubpath();
    p.fillPath(gem, kGold);
  }
  // Socket of the close cross.
  QRadialGradient socket(QPointF(773.5, 24.5), 13);
  socket.setColorAt(0, QColor(8, 10, 20));
  socket.setColorAt(1, QColor(40, 44, 66));
  p.setBrush(socket);
  p.setPen(QPen(kGoldDark, 1));
  p.drawEllipse(QPointF(773.5, 24.5), 12.5, 12.5);
}

void PaintSky(QPainter& p) {
  QLinearGradient sky(kNewsArea.topLeft(), kNewsArea.bottomLeft());
  sky.setColorAt(0, QColor(8, 12, 36));
  sky.setColorAt(0.45, QColor(38, 30, 84));
  sky.setColorAt(0.72, QColor(120, 52, 92));
  sky.setColorAt(0.86, QColor(214, 110, 64));
  sky.setColorAt(1, QColor(250, 180, 90));
  p.fillRect(kNewsArea, sky);

  QRandomGenerator random(2);  // the same stars every time
  // Stars fall only in the top 62% of the area, about 275 of its 443 rows, above the horizon glow.
  // The alpha ranges from 60 to 255, and about 8 stars in 100 get the larger radius.
  for (int i = 0; i < 420; ++i) {
    qreal x = kNewsArea.left() + random.bounded(kNewsArea.width());
    qreal y = kNewsArea.top() + random.bounded(kNewsArea.height() * 0.62);
    int alpha = 60 + random.bounded(196);
    qreal r = random.bounded(100) < 8 ? 1.3 : 0.6;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 250, 235, alpha));
    p.drawEllipse(QPointF(x, y), r, r);
  }
  // A faint band of light across the sky.
  QLinearGradient band(QPointF(100, 60), QPointF(700, 300));
  band.setColorAt(0, QColor(160, 140, 255, 0));
  band.setColorAt(0.5, QColor(200, 170, 255, 40));
  band.setColorAt(1, QColor(160, 140, 255, 0));
  p.fillRect(kNewsArea, band);
}

void PaintPlanet(QPainter& p) {
  const QPointF c(640, 140);
  const qreal r = 62;
  QRadialGradient glow(c, r * 1.8);
  glow.setColorAt(0, QColor(255, 200, 150, 70));
  glow.setColorAt(1, QColor(255, 200, 150, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(c, r * 1.8, r * 1.8);
  // The back half of the ring, the planet, then the front half.
  p.save();
  p.translate(c);
  p.rotate(-18);
  QPen ring(QColor(236, 196, 140, 150), 7);
  p.setBrush(Qt::NoBrush);
  p.setPen(ring);
  p.drawArc(QRectF(-r * 1.75, -r * 0.42, r * 3.5, r * 0.84), 0, 180 * 16);
  p.restore();
  QRadialGradient body(c + QPointF(-22, -24), r * 1.3);
  body.setColorAt(0, QColor(255, 226, 180));
  body.setColorAt(0.45, QColor(206, 120, 84));
  body.setColorAt(1, QColor(60, 26, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawEllipse(c, r, r);
  // The same translate and -18 degree rotation are repeated here so that the front half lines up
  // with the back half.
  p.save();
  p.translate(c);
  p.rotate(-18);
  p.setBrush(Qt::NoBrush);
  p.setPen(ring);
  p.drawArc(QRectF(-r * 1.75, -r * 0.42, r * 3.5, r * 0.84), 180 * 16, 180 * 16);
  p.restore();
  // A small moon.
  QRadialGradient moon(QPointF(505, 95), 14);
  moon.setColorAt(0, QColor(240, 236, 255));
  moon.setColorAt(1, QColor(120, 112, 160));
  p.setBrush(moon);
  p.drawEllipse(QPointF(508, 98), 11, 11);
}

// Builds a closed hill silhouette. The height is a random walk: each step is 12 px to the right
// and moves up or down by at most `roughness`. It is kept between base - height and base + 0.3 *
// height, and the path closes along the area's bottom. For example, Ridge(395, 60, 7, 14) keeps
// its crest between y 335 and 413. A given seed gives the same crest on every run.
QPainterPath Ridge(qreal base, qreal height, int seed, qreal roughness) {
  QRandomGenerator random(static_cast<quint32>(seed));
  QPainterPath path;
  path.moveTo(kNewsArea.left(), kNewsArea.bottom());
  qreal y = base;
  // The last x is 791, past the area's right edge at 786, so the crest has no gap at the right.
  // The news clip removes the overshoot.
  for (qreal x = kNewsArea.left(); x <= kNewsArea.right() + 12; x += 12) {
    y += (random.bounded(2.0) - 1.0) * roughness;
    y = std::clamp(y, base - height, base + height * 0.3);
    path.lineTo(x, y);
  }
  path.lineTo(kNewsArea.right(), kNewsArea.bottom());
  path.closeSubpath();
  return path;
}

// Layers are painted from far to near: two ridges, the citadel with its windows, and last the
// darkest ridge in front.
void PaintLand(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.fillPath(Ridge(395, 60, 7, 14), QColor(74, 40, 78));
  p.fillPath(Ridge(425, 50, 11, 11), QColor(44, 26, 56));
  // A citadel on the near hills.
  QPainterPath citadel;
  const qreal base = 452;
  auto tower = [&](qreal x, qreal w, qreal h, qreal roof) {
    // Each tower reaches 24 px below `base`, down to y 476. The front ridge's crest stays between
    // y 438 and about 469, so it covers the towers' feet.
    citadel.addRect(QRectF(x, base - h, w, h + 24));
    QPainterPath spire;
    spire.moveTo(x - 2, base - h);
    spire.lineTo(x + w / 2, base - h - roof);
    spire.lineTo(x + w + 2, base - h);
    spire.closeSubpath();
    citadel.addPath(spire);
  };
  tower(150, 16, 70, 30);
  tower(172, 26, 48, 22);
  tower(204, 12, 92, 40);
  tower(222, 30, 40, 18);
  tower(258, 14, 60, 26);
  citadel.addRect(QRectF(140, base - 30, 150, 54));
  // Battlements along the wall.
  for (qreal x = 140; x < 290; x += 10) citadel.addRect(QRectF(x, base - 36, 5, 6));
  // The towers, spires, wall and battlements overlap. A path's default odd-even fill would leave
  // holes where two of them overlap, so simplified() merges them into one outline first.
  p.fillPath(citadel.simplified(), QColor(26, 16, 36));
  // Lit windows.
  p.setBrush(QColor(255, 196, 110));
  for (QPointF w : {QPointF(156, 400), QPointF(209, 380), QPointF(209, 396), QPointF(262, 410),
                    QPointF(182, 418), QPointF(234, 424)})
    p.drawRect(QRectF(w, QSizeF(3, 5)));
  p.fillPath(Ridge(462, 24, 19, 7), QColor(18, 12, 26));
}

void PaintLogo(QPainter& p) {
  QFont font = PixelFont(QStringLiteral("DejaVu Serif"), 76, true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  QPainterPath text;
  text.addText(0, 0, font, QStringLiteral("TESSARY II"));
  QRectF box = text.boundingRect();
  // Moves the text so that its box centre is 40 px left of the news area's centre (at x 358.5) and
  // its bottom lies on y 232.
  text.translate(kNewsArea.center().x() - box.center().x() - 40, 232 - box.bottom());
  box = text.boundingRect();
  // Glow, dark outline, gold face, bright top edge.
  for (int i = 6; i >= 1; --i) {
    p.setPen(QPen(QColor(255, 190, 90, 10 + 6 * (6 - i)), i * 3, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(text);
  }
  p.setPen(QPen(QColor(40, 20, 4), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(text);
  QLinearGradient face(box.topLeft(), box.bottomLeft());
  face.setColorAt(0, QColor(255, 246, 200));
  face.setColorAt(0.45, kGoldLight);
  face.setColorAt(0.55, QColor(196, 142, 52));
  face.setColorAt(1, QColor(250, 214, 120));
  p.setPen(Qt::NoPen);
  p.fillPath(text, face);

  QFont small = PixelFont(QStringLiteral("DejaVu Serif"), 17, true);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 7);
  p.setFont(small);
  p.setPen(QColor(250, 230, 190));
  // The subtitle box starts 10 px under the logo's box, and the gold divider follows 42 px under
  // it.
  QRectF line(box.left(), box.bottom() + 10, box.width(), 24);
  p.drawText(line, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("ХРОНИКИ ЗАБЫТЫХ МИРОВ"));
  p.setPen(QPen(kGold, 1));
  p.drawLine(QPointF(box.left() + 20, box.bottom() + 42),
             QPointF(box.right() - 20, box.bottom() + 42));
}

void PaintNewsFrame(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QColor(6, 8, 16));
  // With smoothing off, a 1-px rectangle outline also covers the column and row just past its
  // right and bottom edges. So this puts the dark line on columns 10 and 786 and rows 41 and 485,
  // one pixel outside the area on every side. The gold line lies one pixel further out.
  p.drawRect(kNewsArea.adjusted(-1, -1, 0, 0));
  p.setPen(kGoldDark);
  p.drawRect(kNewsArea.adjusted(-2, -2, 1, 1));
  p.setRenderHint(QPainter::Antialiasing, true);
}

void PaintPanel(QPainter& p) {
  QPainterPath panel = ChamferedRect(kPanel, 10);
  QLinearGradient g(kPanel.topLeft(), kPanel.bottomLeft());
  g.setColorAt(0, kParchmentLight);
  g.setColorAt(1, kParchment);
  p.fillPath(panel, g);
  // Fine paper grain.
  QRandomGenerator random(5);
  p.setPen(Qt::NoPen);
  // Scatters 2500 dots with a fixed seed, so the grain is the same each run. Dots outside the
  // chamfered corners are skipped, and each alpha is 0 to 17.
  for (int i = 0; i < 2500; ++i) {
    QPointF at(kPanel.left() + random.bounded(kPanel.width()),
               kPanel.top() + random.bounded(kPanel.height()));
    if (!panel.contains(at)) continue;
    p.setBrush(QColor(120, 90, 40, random.bounded(18)));
    p.drawRect(QRectF(at, QSizeF(1, 1)));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kGoldDark, 2));
  p.drawPath(panel);
  p.setPen(QPen(QColor(255, 255, 255, 150), 1));
  p.drawLine(QPointF(kPanel.left() + 12, kPanel.top() + 2.5),
             QPointF(kPanel.right() - 12, kPanel.top() + 2.5));
  // An engraved divider between the progress area and the buttons.
  p.setPen(QPen(QColor(150, 120, 70), 1));
  // With smoothing on, a 1-px line on x 540.5 fills exactly column 540. The light line on column
  // 541 beside it makes the groove look engraved.
  p.drawLine(QPointF(540.5, 500), QPointF(540.5, 580));
  p.setPen(QPen(QColor(255, 255, 255, 160), 1));
  p.drawLine(QPointF(541.5, 500), QPointF(541.5, 580));
}

// The shadow has only one stop before its edge, so it is solid from the centre out to 78% of its
// radius (about 50 px). The gold ring (58) and the well (53) are then drawn over it in that order.
void PaintPlaySocket(QPainter& p) {
  QRadialGradient shadow(kPlayCentre, 64);
  shadow.setColorAt(0.78, QColor(0, 0, 0, 150));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(kPlayCentre, 64, 64);
  QLinearGradient ring(kPlayCentre - QPointF(0, 58), kPlayCentre + QPointF(0, 58));
  ring.setColorAt(0, kGoldLight);
  ring.setColorAt(0.5, kGoldDark);
  ring.setColorAt(1, kGold);
  p.setBrush(ring);
  p.setPen(QPen(QColor(40, 24, 6), 1.5));
  p.drawEllipse(kPlayCentre, 58, 58);
  QRadialGradient well(kPlayCentre, 53);
  well.setColorAt(0, QColor(30, 34, 52));
  well.setColorAt(1, QColor(8, 10, 18));
  p.setBrush(well);
  p.drawEllipse(kPlayCentre, 53, 53);
}

}  // namespace

QImage Background() {
  // RGB32 has no alpha: the window's shape comes from the key colour alone.
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(kKey);
  QPainter p(&image);
  // The outline is filled without smoothing, so that no pixel mixes with the key colour.
  QPainterPath outline = ChamferedRect(QRectF(0, 0, kWidth, kHeight), 20);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setClipPath(outline);
  PaintFrame(p, outline);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintTitleBar(p);
  // Restoring afterwards brings back the outline clip, so the news frame, panel and socket are cut
  // only by the window's outline.
  p.save();
  p.setClipRect(kNewsArea);
  PaintSky(p);
  PaintPlanet(p);
  PaintLand(p);
  PaintLogo(p);
  p.restore();
  PaintNewsFrame(p);
  PaintPanel(p);
  PaintPlaySocket(p);
  p.end();
  // Every pixel outside the outline is the key colour, every pixel inside is not.
  QImage mask(kWidth, kHeight, QImage::Format_RGB32);
  mask.fill(Qt::black);
  QPainter m(&mask);
  m.setRenderHint(QPainter::Antialiasing, false);
  m.fillPath(outline, Qt::white);
  m.end();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Fills the same outline as the clip, also with smoothing off, to decide which pixels count
      // as inside.
      bool inside = mask.pixel(x, y) == qRgb(255, 255, 255);
      QRgb c = image.pixel(x, y);
      // Compares only the low 24 bits, because pixel() of an RGB32 image carries an 0xFF alpha
      // byte. Any inside pixel that happens to equal the key becomes (0, 254, 0), one step off, so
      // the window keeps it.
      if (!inside)
        image.setPixel(x, y, kKey.rgb());
      else if ((c & 0xFFFFFF) == (kKey.rgb() & 0xFFFFFF))
        image.setPixel(x, y, qRgb(0, 254, 0));
    }
  }
  return image;
}

}  // namespace skin
