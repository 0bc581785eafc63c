/*
 * Loads PNG pictures into TAlphaImage and draws them with their alpha. Every loader ends in
 * Assign, which keeps pixels_ in RGBA8888 so that Alpha can read bytes directly.
 */
#include "widgets/alpha_image.h"

#include <QFile>
#include <QPainter>

#include "platform/error.h"

namespace rivu {

void TAlphaImage::LoadFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Error("Cannot open image \"" + path.toStdString() +
                "\": " + file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  try {
    LoadFromBytes(bytes);
  } catch (const Error& e) {
    // The decoder's Error is rethrown with the path appended, so the message names the file.
    throw Error(std::string(e.what()) + " (\"" + path.toStdString() + "\")");
  }
}

void TAlphaImage::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  DecodedPng decoded = DecodePng(data, size);
  Assign(std::move(decoded.pixels), decoded.colorType, decoded.hasTransparencyChunk);
}

int TAlphaImage::Alpha(int x, int y) const {
  if (!pixels_.valid(x, y)) return 0;
  // Byte x * 4 + 3 of a row is the alpha byte. valid() makes coordinates outside the picture
  // return 0.
  return pixels_.constScanLine(y)[x * 4 + 3];
}

void TAlphaImage::Draw(QPainter& painter, int x, int y) const {
  if (Empty()) return;
  const QPainter::CompositionMode mode = painter.compositionMode();
  // Forces alpha blending whatever mode the caller set, then restores that mode afterwards.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(x, y, pixels_);
  painter.setCompositionMode(mode);
}

void TAlphaImage::Assign(QImage pixels, PngColorType colorType, bool hasTransparencyChunk) {
  // Converting here lets Alpha and Pixels assume four bytes per pixel in RGBA order for any
  // decoded format.
  if (!pixels.isNull() && pixels.format() != QImage::Format_RGBA8888) {
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888);
  }
  pixels_ = std::move(pixels);
  colorType_ = colorType;
  hasTransparencyChunk_ = hasTransparencyChunk;
}

}  // namespace rivu
