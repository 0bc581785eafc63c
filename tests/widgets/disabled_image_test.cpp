/*
 * Checks DeriveDisabledImage, which returns a faded copy of a TAlphaImage. Each alpha is divided
 * by three with rounding down, and an opaque RGB or gray picture gains an alpha channel to hold
 * the result, while its colours stay unchanged. An indexed picture keeps its type and is not
 * faded. Pixels that were transparent stay transparent, the source image is left untouched, and an
 * empty image gives an empty one.
 */
#include "widgets/disabled_image.h"

#include <gtest/gtest.h>

#include "widgets/png_writer.h"

namespace rivu {
namespace {

// The braced PngSpec fields are width, height, colour type, samples, palette, palette alpha and
// key colour.
TAlphaImage Load(const test::PngSpec& spec) {
  TAlphaImage image;
  image.LoadFromBytes(test::EncodePng(spec));
  return image;
}

// Alphas in row order, left to right within each row.
std::vector<int> Alphas(const TAlphaImage& image) {
  std::vector<int> alphas;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) alphas.push_back(image.Alpha(x, y));
  }
  return alphas;
}

// Opaque alpha 255 becomes 255 / 3 = 85, and the type changes to the matching alpha type so that
// the faded value can be stored.
TEST(DisabledImage, OpaqueImagesGainAlphaAtAThird) {
  struct Case {
    int colorType;
    std::vector<std::uint8_t> samples;
    PngColorType expectedType;
  };
  const std::vector<Case> cases = {
      {PNG_COLOR_TYPE_RGB, {255, 0, 0, 0, 255, 0, 0, 0, 255}, PngColorType::RgbAlpha},
      {PNG_COLOR_TYPE_GRAY, {0, 128, 255}, PngColorType::GrayAlpha},
  };
  for (const Case& c : cases) {
    const TAlphaImage normal = Load({3, 1, c.colorType, c.samples, {}, {}, {}});
    const TAlphaImage disabled = DeriveDisabledImage(normal);
    EXPECT_EQ(disabled.ColorType(), c.expectedType);
    EXPECT_EQ(Alphas(disabled), (std::vector<int>{85, 85, 85}));
    EXPECT_EQ(Alphas(normal), (std::vector<int>{255, 255, 255}));  // the original is untouched
    EXPECT_EQ(disabled.Pixels().pixelColor(1, 0).rgb(), normal.Pixels().pixelColor(1, 0).rgb());
  }
}

// Integer division: alphas 0, 1 and 2 give 0, 3 gives 1, 128 gives 42 and 255 gives 85.
TEST(DisabledImage, AlphaIsDividedByThreeRoundingDown) {
  const TAlphaImage normal =
      Load({6, 1, PNG_COLOR_TYPE_GRAY_ALPHA, {9, 0, 9, 1, 9, 2, 9, 3, 9, 128, 9, 255}, {}, {}, {}});
  const TAlphaImage disabled = DeriveDisabledImage(normal);
  EXPECT_EQ(disabled.ColorType(), PngColorType::GrayAlpha);
  EXPECT_EQ(Alphas(disabled), (std::vector<int>{0, 0, 0, 1, 42, 85}));
}

// The result reports a transparency chunk even though the source had none, and its alphas stay
// 255.
TEST(DisabledImage, IndexedImageIsNotFadedAndStaysOpaque) {
  const TAlphaImage normal =
      Load({2, 1, PNG_COLOR_TYPE_PALETTE, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {}, {}});
  const TAlphaImage disabled = DeriveDisabledImage(normal);
  EXPECT_EQ(disabled.ColorType(), PngColorType::Indexed);
  EXPECT_TRUE(disabled.HasTransparencyChunk());
  EXPECT_EQ(Alphas(disabled), (std::vector<int>{255, 255}));
  EXPECT_EQ(disabled.Pixels().pixelColor(1, 0), QColor(4, 5, 6));
}

TEST(DisabledImage, TransparentPixelsStayLeftOut) {
  // An indexed picture with a hole and a colour picture with a transparent key colour: the
  // disabled look does not fill the holes in.
  const TAlphaImage indexed =
      Load({2, 1, PNG_COLOR_TYPE_PALETTE, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {0, 255}, {}});
  // Palette alphas are kept as they are: the hole stays at 0 and the opaque entry stays at 255,
  // unfaded.
  EXPECT_EQ(Alphas(DeriveDisabledImage(indexed)), (std::vector<int>{0, 255}));

  const TAlphaImage keyed =
      Load({2, 1, PNG_COLOR_TYPE_RGB, {0, 255, 0, 7, 7, 7}, {}, {}, png_color_16{0, 0, 255, 0, 0}});
  // The key is green 255, so the first pixel (0,255,0) stays at 0, while the second pixel is faded
  // from 255 to 85.
  EXPECT_EQ(Alphas(DeriveDisabledImage(keyed)), (std::vector<int>{0, 85}));
}

TEST(DisabledImage, EmptyStaysEmpty) {
  EXPECT_TRUE(DeriveDisabledImage(TAlphaImage()).Empty());
}

}  // namespace
}  // namespace rivu
