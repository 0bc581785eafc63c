#pragma once
// Decoding of PNG data by libpng into 8-bit RGBA rows with straight (not premultiplied) alpha.
#include <QImage>
#include <cstddef>
#include <cstdint>

namespace rivu {

// The colour type stored in a PNG file's header.
enum class PngColorType {
  Gray,       // grey levels
  GrayAlpha,  // grey levels with an alpha channel
  Rgb,        // colour
  RgbAlpha,   // colour with an alpha channel
  Indexed,    // palette indexes
};

struct DecodedPng {
  QImage pixels;  // QImage::Format_RGBA8888, straight alpha
  PngColorType colorType = PngColorType::Rgb;
  bool hasTransparencyChunk = false;  // a tRNS chunk was present
};

// Decodes a whole PNG file held in memory. Grey and indexed pixels are expanded to colour,
// 16-bit channels reduced to 8 bits, a transparency chunk turned into alpha and images without
// alpha made opaque. Throws Error with libpng's reason when the data is not a valid PNG, and for
// images wider or higher than kMaxPngSide pixels.
inline constexpr int kMaxPngSide = 16384;
DecodedPng DecodePng(const std::uint8_t* data, std::size_t size);

}  // namespace rivu
