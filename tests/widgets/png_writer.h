#pragma once
// Writes PNG files of a chosen colour type for the tests (libpng's writer), so that every kind
// of skin image can be made on the spot.
#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rivu::test {

struct PngSpec {
  int width = 0;
  int height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;      // PNG_COLOR_TYPE_*
  std::vector<std::uint8_t> samples;       // 8-bit samples, rows one after the other
  std::vector<png_color> palette;          // indexed images
  std::vector<std::uint8_t> paletteAlpha;  // tRNS of an indexed image
  std::optional<png_color_16> keyColor;    // tRNS of a grey or colour image
};

// The PNG file's bytes.
std::string EncodePng(const PngSpec& spec);

// A width x height colour image of one colour, with alpha when `alpha` is below 255.
std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     int alpha = 255);

}  // namespace rivu::test
