/*
 * Draws the gallery's sample pictures with QPainter. Both button variants start from the same Face
 * drawing and are turned into TAlphaImage by encoding them as PNG in memory and loading those
 * bytes. The skin picture and bar glyph stay plain QImages.
 */
#include "sample_images.h"

#include <QBuffer>
#include <QPainter>
#include <QRadialGradient>

namespace rivu::gallery {
namespace {

// Writes the image as PNG into an in-memory buffer, then hands the bytes to
// TAlphaImage::LoadFromBytes.
TAlphaImage ThroughPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  TAlphaImage decoded;
  decoded.LoadFromBytes(bytes);
  return decoded;
}

QImage Face(int size, QColor face) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient centre sits up and to the left. For size 64 it is at (22.4, 19.2) with radius
  // 44.8.
  QRadialGradient gradient(size * 0.35, size * 0.3, size * 0.7);
  gradient.setColorAt(0, face.lighter(170));
  gradient.setColorAt(1, face.darker(130));
  painter.setBrush(gradient);
  painter.setPen(QPen(QColor(0, 0, 0, 120), 2));
  // The 2 px inset keeps the 2 px rim pen inside the image.
  painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 160));
  painter.drawPolygon(QPolygonF({QPointF(size * 0.4, size * 0.3), QPointF(size * 0.72, size * 0.5),
                                 QPointF(size * 0.4, size * 0.7)}));
  return image;
}

}  // namespace

TAlphaImage RoundButton(int size, QColor face) {
  return ThroughPng(Face(size, face));
}

TAlphaImage IndexedButton(int size, QColor face) {
  // The dark grey fill covers the transparent corners, so the indexed version has no alpha.
  QImage opaque(size, size, QImage::Format_RGB32);
  opaque.fill(QColor(40, 40, 40));
  QPainter painter(&opaque);
  painter.drawImage(0, 0, Face(size, face));
  painter.end();
  return ThroughPng(opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither));
}

QImage SkinPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0, 255, 0));
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(48, 64, 96));
  painter.drawRoundedRect(QRect(0, 8, width, height - 8), 18, 18);
  painter.setBrush(Qt::black);
  // The black strip runs from x=24 to width-24 along the top edge and is 24 px tall.
  painter.drawRect(QRect(24, 0, width - 48, 24));
  painter.setBrush(QColor(200, 170, 80));
  // For 200 x 120, the disc is 60 x 60 at (70, 40).
  painter.drawEllipse(QRect(width / 2 - 30, height / 2 - 20, 60, 60));
  return image;
}

QImage BarGlyph() {
  QImage glyph(6, 9, QImage::Format_RGB32);
  // The inner fill leaves a 1 px magenta border, so the bottom-left pixel (0, 8) stays magenta.
  glyph.fill(QColor(255, 0, 255));
  QPainter painter(&glyph);
  painter.fillRect(QRect(1, 1, 4, 7), QColor(230, 140, 30));
  painter.fillRect(QRect(2, 2, 2, 2), QColor(255, 230, 160));
  return glyph;
}

}  // namespace rivu::gallery
