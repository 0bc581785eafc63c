/*
 * Checks TAlphaImage, which decodes a PNG from bytes, a file or a Qt resource into a picture that
 * is read back here as four bytes per pixel. It keeps the source's colour type and whether the
 * source had a transparency chunk. The test PNGs come from EncodePng and a PngSpec, so each colour
 * type can be tried with and without a key colour or palette alpha. Failed loads throw an Error
 * and leave the previous picture in place, and copies do not share their pixels.
 */
#include "widgets/alpha_image.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/temp_dir.h"
#include "widgets/png_writer.h"

namespace rivu {
namespace {

using test::EncodePng;
using test::PngSpec;

// Ints instead of bytes let a case be written as a brace list and printed as numbers in a failure;
// the defaulted == compares all four channels.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// Reads the pixel at (x, y) as four bytes from its scanline, taken as red, green, blue and alpha
// in that order, which is the order the expected values below are written in.
Rgba PixelOf(const TAlphaImage& image, int x, int y) {
  const uchar* p = image.Pixels().constScanLine(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// Every decode case is a 2 x 1 picture; the samples are the raw channel bytes of both pixels, for
// example six bytes for RGB and four for gray with alpha.
PngSpec Spec(int colorType, std::vector<std::uint8_t> samples) {
  PngSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.colorType = colorType;
  spec.samples = std::move(samples);
  return spec;
}

// Pixel 0 uses palette entry 0 and pixel 1 uses entry 1. With transparency, entry 0 gets alpha 0,
// so the first pixel becomes transparent but keeps its palette colour.
PngSpec Indexed(bool withTransparency) {
  PngSpec spec = Spec(PNG_COLOR_TYPE_PALETTE, {0, 1});
  spec.palette = {{10, 20, 30}, {200, 100, 50}};
  if (withTransparency) spec.paletteAlpha = {0, 255};
  return spec;
}

// The key is a libpng png_color_16 (index, red, green, blue, gray): {0,0,0,0,200} makes gray 200
// transparent, and {0,1,2,3,0} makes the RGB colour 1,2,3 transparent.
PngSpec WithKey(PngSpec spec, png_color_16 key) {
  spec.keyColor = key;
  return spec;
}

struct DecodeCase {
  const char* name;
  PngSpec spec;
  PngColorType colorType;
  bool transparencyChunk;
  Rgba first, second;
};

// Lets gtest print a parameter by its name instead of dumping the bytes of the spec.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class AlphaImageDecode : public ::testing::TestWithParam<DecodeCase> {};

// The colour type stays that of the source even though every pixel is expanded to RGBA.
TEST_P(AlphaImageDecode, KeepsColorTypeAndExpandsToRgba) {
  const DecodeCase& c = GetParam();
  TAlphaImage image;
  image.LoadFromBytes(EncodePng(c.spec));
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.ColorType(), c.colorType);
  EXPECT_EQ(image.HasTransparencyChunk(), c.transparencyChunk);
  EXPECT_EQ(PixelOf(image, 0, 0), c.first);
  EXPECT_EQ(PixelOf(image, 1, 0), c.second);
}

// Gray samples are expanded to equal red, green and blue, pixels without an alpha channel get 255,
// and a keyed or palette-transparent pixel gets alpha 0 while keeping its colour. Each instance is
// named after its case.
INSTANTIATE_TEST_SUITE_P(
    ColorTypes, AlphaImageDecode,
    ::testing::Values(DecodeCase{"gray",
                                 Spec(PNG_COLOR_TYPE_GRAY, {0, 200}),
                                 PngColorType::Gray,
                                 false,
                                 {0, 0, 0, 255},
                                 {200, 200, 200, 255}},
                      DecodeCase{"gray_key",
                                 WithKey(Spec(PNG_COLOR_TYPE_GRAY, {0, 200}),
                                         png_color_16{0, 0, 0, 0, 200}),
                                 PngColorType::Gray,
                                 true,
                                 {0, 0, 0, 255},
                                 {200, 200, 200, 0}},
                      DecodeCase{"gray_alpha",
                                 Spec(PNG_COLOR_TYPE_GRAY_ALPHA, {50, 0, 60, 128}),
                                 PngColorType::GrayAlpha,
                                 false,
                                 {50, 50, 50, 0},
                                 {60, 60, 60, 128}},
                      DecodeCase{"rgb",
                                 Spec(PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}),
                                 PngColorType::Rgb,
                                 false,
                                 {1, 2, 3, 255},
                                 {4, 5, 6, 255}},
                      DecodeCase{"rgb_key",
                                 WithKey(Spec(PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}),
                                         png_color_16{0, 1, 2, 3, 0}),
                                 PngColorType::Rgb,
                                 true,
                                 {1, 2, 3, 0},
                                 {4, 5, 6, 255}},
                      DecodeCase{"rgb_alpha",
                                 Spec(PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4, 5, 6, 7, 8}),
                                 PngColorType::RgbAlpha,
                                 false,
                                 {1, 2, 3, 4},
                                 {5, 6, 7, 8}},
                      DecodeCase{"indexed",
                                 Indexed(false),
                                 PngColorType::Indexed,
                                 false,
                                 {10, 20, 30, 255},
                                 {200, 100, 50, 255}},
                      DecodeCase{"indexed_trns",
                                 Indexed(true),
                                 PngColorType::Indexed,
                                 true,
                                 {10, 20, 30, 0},
                                 {200, 100, 50, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// An image that was never loaded answers the queries for size and alpha with zeros.
TEST(AlphaImage, EmptyUntilLoaded) {
  TAlphaImage image;
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Alpha(0, 0), 0);
}

TEST(AlphaImage, LoadsFromFileAndFromQtResource) {
  test::TempDir dir;
  // A 4 x 3 picture of one colour with alpha 100; reading its last pixel, (3, 2), shows that the
  // whole picture was decoded.
  const auto path = dir.Write("skin/b.png", test::SolidPng(4, 3, 9, 8, 7, 100));
  TAlphaImage fromFile;
  fromFile.LoadFromFile(QString::fromStdString(path.string()));
  EXPECT_EQ(fromFile.Width(), 4);
  EXPECT_EQ(PixelOf(fromFile, 3, 2), (Rgba{9, 8, 7, 100}));

  TAlphaImage fromResource;
  // The resource is expected to be a 3 x 2 RGBA picture with these pixels.
  fromResource.LoadFromResource(QStringLiteral(":/rcdata/1.png"));
  EXPECT_EQ(fromResource.Width(), 3);
  EXPECT_EQ(fromResource.Height(), 2);
  EXPECT_EQ(fromResource.ColorType(), PngColorType::RgbAlpha);
  EXPECT_EQ(PixelOf(fromResource, 1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(PixelOf(fromResource, 0, 1), (Rgba{255, 255, 255, 128}));
}

TEST(AlphaImage, MissingFileIsAClearError) {
  TAlphaImage image;
  try {
    image.LoadFromFile(QStringLiteral("/nonexistent/skin.png"));
    FAIL() << "no error";
  } catch (const Error& e) {
    // The error names the file that could not be opened.
    EXPECT_NE(std::string(e.what()).find("/nonexistent/skin.png"), std::string::npos);
  }
}

TEST(AlphaImage, BrokenPngIsAnErrorAndKeepsThePicture) {
  const std::string good = test::SolidPng(5, 5, 1, 2, 3);
  std::string badCrc = good;
  badCrc[29] ^= 0x55;  // inside the IHDR chunk's CRC
  std::string badData = good;
  // The chunk after IHDR starts at byte 33, so from byte 41 onward everything after that chunk's
  // length and type is overwritten, up to the last 12 bytes, which are left intact.
  for (size_t i = 41; i < badData.size() - 12; ++i) badData[i] = static_cast<char>(0xA5);
  std::string hugeHeader = good;
  hugeHeader[16] = 0x7F;  // width far beyond the limit (the CRC then fails as well)
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"empty", ""},
      {"not_png", "GIF89a this is not a png file"},
      {"signature_only", good.substr(0, 8)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"bad_crc", badCrc},
      {"bad_data", badData},
      {"huge", hugeHeader},
  };
  for (const auto& [name, bytes] : broken) {
    SCOPED_TRACE(name);
    TAlphaImage image;
    // A good 2 x 2 picture is loaded first, so that the checks after the failed load can tell that
    // it was kept.
    image.LoadFromBytes(test::SolidPng(2, 2, 40, 50, 60));
    try {
      image.LoadFromBytes(bytes);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid PNG image"), std::string::npos) << e.what();
    }
    // The failed load left the earlier picture in place, with its size and its pixels both
    // unchanged.
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(PixelOf(image, 1, 1), (Rgba{40, 50, 60, 255}));
  }
}

// Reloading the copy must not change the original, so the copy owns its own pixels and colour
// type.
TEST(AlphaImage, CopiesAreIndependent) {
  TAlphaImage original;
  original.LoadFromBytes(test::SolidPng(2, 2, 1, 1, 1));
  TAlphaImage copy = original;
  copy.LoadFromBytes(test::SolidPng(3, 1, 9, 9, 9, 9));
  EXPECT_EQ(original.Width(), 2);
  EXPECT_EQ(PixelOf(original, 0, 0), (Rgba{1, 1, 1, 255}));
  EXPECT_EQ(copy.ColorType(), PngColorType::RgbAlpha);
}

}  // namespace
}  // namespace rivu
