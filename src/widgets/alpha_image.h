#pragma once
// TAlphaImage: a PNG picture decoded to 8-bit RGBA with per-pixel alpha. It remembers the colour
// type of the PNG it came from, because the disabled look of a button treats indexed pictures
// differently. Copies are cheap (the pixels are shared until one copy changes).
#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "widgets/png_decoder.h"

class QPainter;

namespace rivu {

class TAlphaImage {
 public:
  TAlphaImage() = default;  // empty

  // Each loader replaces the picture, or throws Error and leaves it as it was.
  // A file of the file system or a Qt resource (":/rcdata/1.png").
  void LoadFromFile(const QString& path);
  void LoadFromResource(const QString& resourcePath) { LoadFromFile(resourcePath); }
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);
  void LoadFromBytes(const std::string& bytes) {
    LoadFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  void LoadFromBytes(const QByteArray& bytes) {
    LoadFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size()));
  }
  void Clear() { *this = TAlphaImage(); }

  bool Empty() const { return pixels_.isNull(); }
  int Width() const { return pixels_.width(); }
  int Height() const { return pixels_.height(); }
  PngColorType ColorType() const { return colorType_; }
  bool HasTransparencyChunk() const { return hasTransparencyChunk_; }

  // The pixels, QImage::Format_RGBA8888 with straight alpha; a null image when empty.
  const QImage& Pixels() const { return pixels_; }
  // Alpha of one pixel (0 outside the picture).
  int Alpha(int x, int y) const;

  // Draws the picture with its alpha over what the painter holds, its top-left at (x, y).
  void Draw(QPainter& painter, int x, int y) const;

  // Used by derived pictures (the disabled look): new pixels and the colour type they now have.
  void Assign(QImage pixels, PngColorType colorType, bool hasTransparencyChunk);

 private:
  QImage pixels_;
  PngColorType colorType_ = PngColorType::Rgb;
  bool hasTransparencyChunk_ = false;
};

}  // namespace rivu
