/*
 * Encodes PNG files in memory with libpng from a PngSpec of 8-bit samples. EncodePng checks that
 * the sample count matches width, height and channels, builds a table of row pointers into the
 * samples and hands it to Write, which sets the header, palette and transparency and sends
 * libpng's output into a string through Append. A libpng error longjmps back into Write, which
 * then returns false, and EncodePng throws. SolidPng builds the spec for a one-colour image and
 * passes it on.
 */
#include "widgets/png_writer.h"

#include <csetjmp>
#include <stdexcept>

namespace rivu::test {
namespace {

// libpng's write callback: appends each block of output to the std::string given as the io
// pointer.
void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Nothing to flush: the output is already in the string.
void Flush(png_structp) {}

// Samples per pixel for each colour type; any type not listed, RGB with alpha among them, counts
// 4.
int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

bool Write(png_structp png, png_infop info, const PngSpec& spec, std::string& out,
           std::vector<png_bytep>& rows) {
  // libpng reports errors by longjmp to here, where setjmp then returns nonzero and the write
  // counts as failed.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, spec.width, spec.height, 8, spec.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  // Palette alpha wins; the key colour is written only when no palette alpha is given.
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()),
                 nullptr);
  } else if (spec.keyColor) {
    png_color_16 key = *spec.keyColor;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string EncodePng(const PngSpec& spec) {
  // For example a 10 x 10 RGB image has a stride of 30 and needs exactly 300 samples.
  const std::size_t stride = static_cast<std::size_t>(spec.width) * Channels(spec.colorType);
  if (spec.samples.size() != stride * spec.height) throw std::logic_error("sample count");
  std::vector<png_bytep> rows(spec.height);
  for (int y = 0; y < spec.height; ++y) {
    // libpng takes non-const row pointers, though writing only reads them.
    rows[y] = const_cast<png_bytep>(spec.samples.data() + stride * y);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  const bool ok = Write(png, info, spec, out, rows);
  // Freed whether or not writing worked, before any exception leaves.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("cannot write test PNG");
  return out;
}

std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     int alpha) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  // An alpha of 255 writes plain RGB, so an opaque image carries no alpha channel.
  spec.colorType = alpha < 255 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  for (int i = 0; i < width * height; ++i) {
    spec.samples.insert(spec.samples.end(), {r, g, b});
    if (alpha < 255) spec.samples.push_back(static_cast<std::uint8_t>(alpha));
  }
  return EncodePng(spec);
}

}  // namespace rivu::test
