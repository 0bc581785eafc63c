/*
 * Decodes PNG bytes held in memory with libpng. DecodePng checks the signature, creates libpng's
 * read and info structures and calls ReadPng, which arms setjmp and feeds libpng from a
 * ReadContext through ReadFromMemory. Any libpng error goes to OnPngError, which copies the reason
 * into the context and longjmps back into ReadPng, making it return false. DecodePng then destroys
 * the libpng structures on every way out (success, error or exception) and turns a failure into an
 * Error carrying libpng's reason.
 */
#include "widgets/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/error.h"

namespace rivu {
namespace {

// State shared with libpng's callbacks. libpng reports errors by longjmp; the functions that
// run between setjmp and a possible longjmp keep no objects with destructors of their own.
struct ReadContext {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  // The reason is cut to fit the 256-byte buffer, and a null message becomes "error".
  std::snprintf(context->message, sizeof context->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

// Warnings are dropped, so decoding goes on.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  // The check compares against the bytes left, so it cannot overflow. The offset never passes
  // size, because it only grows by lengths that passed this check.
  if (length > context->size - context->offset) {
    png_error(png, "unexpected end of data");
  }
  std::memcpy(out, context->data + context->offset, length);
  context->offset += length;
}

PngColorType ColorTypeOf(int pngColorType) {
  switch (pngColorType) {
    case PNG_COLOR_TYPE_GRAY:
      return PngColorType::Gray;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return PngColorType::GrayAlpha;
    case PNG_COLOR_TYPE_PALETTE:
      return PngColorType::Indexed;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return PngColorType::RgbAlpha;
    default:
      return PngColorType::Rgb;
  }
}

// Reads the header and the pixels into `out` and `rows`, which the caller owns. Returns false
// with context.message filled when libpng reports an error.
bool ReadPng(png_structp png, png_infop info, ReadContext& context, DecodedPng& out,
             std::vector<png_bytep>& rows) {
  // A nonzero return means png_error jumped back here. Everything this function fills is owned by
  // the caller, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &context, ReadFromMemory);
  // Larger images make png_read_info raise an error, which lands at the setjmp above.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  out.colorType = ColorTypeOf(colorType);
  out.hasTransparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  // Together with the steps below, every colour type ends as 8-bit RGBA: tRNS becomes alpha, grey
  // becomes RGB, and a filler alpha of 0xFF is added only when neither an alpha channel nor tRNS
  // exists.
  png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !out.hasTransparencyChunk) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transformations each row must hold 4 bytes per pixel (a width of 100 gives 400
  // bytes); any other layout is refused before pixels are written.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    png_error(png, "unsupported pixel layout");
  }

  out.pixels = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  if (out.pixels.isNull()) png_error(png, "out of memory");
  rows.resize(height);
  // The row pointers aim straight into the QImage's scan lines, so libpng writes the pixels into
  // out.pixels. Interlace handling lets png_read_image run every pass.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels.scanLine(static_cast<int>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

DecodedPng DecodePng(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    throw Error("Invalid PNG image: missing PNG signature");
  }
  ReadContext context;
  context.data = data;
  context.size = size;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
  if (png == nullptr) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::bad_alloc();
  }
  DecodedPng out;
  std::vector<png_bytep> rows;
  bool ok = false;
  try {
    ok = ReadPng(png, info, context, out, rows);
  } catch (...) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  // context.message was filled by OnPngError before the jump.
  if (!ok) throw Error(std::string("Invalid PNG image: ") + context.message);
  return out;
}

}  // namespace rivu
