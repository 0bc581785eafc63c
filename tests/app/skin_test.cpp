// The compiled-in skin: the picture sizes the window relies on, and the key-colour rule of the
// window picture.
#include <gtest/gtest.h>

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

TEST(Skin, AMissingPictureIsAnError) {
  InitSkinResources();
  EXPECT_THROW(LoadRcData(999), std::exception);
}

}  // namespace
}  // namespace rivu
