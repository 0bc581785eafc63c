// The compiled-in skin: the picture sizes the window relies on, the key-colour rule of the
// window picture, and the wide buttons' captions and pressed pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/skin_resources.h"

namespace rivu {
namespace {

TEST(Skin, PicturesHaveTheirSizes) {
  InitSkinResources();
  struct Case {
    int id;
    int width, height;
  };
  const Case cases[] = {{1, 800, 600},  {2, 113, 29},   {3, 113, 29},  {4, 113, 29}, {5, 110, 105},
                        {6, 110, 105},  {7, 110, 105},  {8, 113, 29},  {9, 113, 29}, {10, 113, 29},
                        {102, 113, 29}, {103, 113, 29}, {104, 113, 29}};
  for (const Case& c : cases) {
    TAlphaImage image = LoadRcData(c.id);
    EXPECT_EQ(image.Width(), c.width) << c.id;
    EXPECT_EQ(image.Height(), c.height) << c.id;
  }
}

TEST(Skin, TheCutAwayBorderIsPureGreen) {
  InitSkinResources();
  const TAlphaImage picture = LoadRcData(1);
  const QImage& skin = picture.Pixels();
  const QRgb key = qRgb(0, 255, 0);
  EXPECT_EQ(skin.pixel(0, 0) | 0xFF000000u, key);
  for (QPoint corner : {QPoint(799, 0), QPoint(0, 599), QPoint(799, 599)})
    EXPECT_EQ(skin.pixel(corner) | 0xFF000000u, key);
  // The body, the title bar, the news area and the panel belong to the window.
  for (QPoint inside : {QPoint(400, 300), QPoint(400, 20), QPoint(100, 520), QPoint(0, 300)})
    EXPECT_NE(skin.pixel(inside) | 0xFF000000u, key) << inside.x() << "," << inside.y();
}

// The button draws its pressed picture 2 pixels right and down: the pressed pictures of the
// wide buttons leave those 2 columns and rows empty, so nothing of them is cut off.
TEST(Skin, PressedWideButtonsFitTheirShiftedPlace) {
  InitSkinResources();
  for (int id : {4, 10, 104}) {
    SCOPED_TRACE(id);
    const QImage pressed = LoadRcData(id).Pixels();
    int edge = 0;
    for (int y = 0; y < pressed.height(); ++y)
      for (int x = 0; x < pressed.width(); ++x)
        if ((x >= pressed.width() - 2 || y >= pressed.height() - 2) && qAlpha(pressed.pixel(x, y)))
          ++edge;
    EXPECT_EQ(edge, 0);
    EXPECT_GT(qAlpha(pressed.pixel(pressed.width() - 4, pressed.height() / 2)), 0);
  }
}

// The captions drawn into the wide buttons keep clear of the buttons' ends.
TEST(Skin, WideButtonCaptionsKeepClearOfTheEnds) {
  InitSkinResources();
  for (int id : {2, 3, 4, 8, 9, 10, 102, 103, 104}) {
    SCOPED_TRACE(id);
    const QImage button = LoadRcData(id).Pixels();
    int first = button.width(), last = -1;
    // Caption ink: dark, opaque pixels in the middle rows, away from the outline.
    for (int y = 8; y < 22; ++y)
      for (int x = 4; x < button.width() - 5; ++x) {
        const QRgb p = button.pixel(x, y);
        if (qAlpha(p) > 200 && qRed(p) + qGreen(p) + qBlue(p) < 200) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    ASSERT_GE(last, 0) << "no caption";
    EXPECT_GE(first, 10);
    EXPECT_LE(last, button.width() - 12);
  }
}

TEST(Skin, AMissingPictureIsAnError) {
  InitSkinResources();
  EXPECT_THROW(LoadRcData(999), std::exception);
}

}  // namespace
}  // namespace rivu
