// The image button and the keyboard: Tab reaches it (a click does not take the focus), the
// focused button draws its focus frame just inside its picture's outline, and Space or Enter
// clicks it while other keys go on to the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include "button_on_surface.h"
#include "widgets/focus_ring.h"
#include "widgets/image_button.h"
#include "widgets/png_writer.h"

namespace rivu {
namespace {

// A 20 x 20 picture whose shape is the opaque square from (4, 4) to (15, 15).
QImage SquareOnNothing() {
  QImage picture(20, 20, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter(&picture).fillRect(QRect(4, 4, 12, 12), Qt::red);
  return picture;
}

TEST(FocusRing, ABandInsideTheOutlineOfTheShape) {
  const QColor blue(115, 217, 255);
  const QImage ring = FocusRing(SquareOnNothing(), blue, 2, 2);
  ASSERT_EQ(ring.size(), QSize(20, 20));
  struct Case {
    QPoint at;
    bool painted;
  } cases[] = {
      {{2, 2}, false},    // outside the shape
      {{4, 4}, false},    // the shape's outline stays
      {{5, 9}, false},    // the outline is 2 pixels
      {{6, 6}, true},     // the band
      {{7, 10}, true},    // the band, 4 pixels in
      {{13, 13}, true},   // the band on the far side
      {{8, 8}, false},    // the inside stays
      {{10, 11}, false},  // the inside stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    EXPECT_EQ(ring.pixelColor(c.at) == blue, c.painted);
    if (!c.painted) {
      EXPECT_EQ(qAlpha(ring.pixel(c.at)), 0);
    }
  }
  // The picture's border counts as the shape's edge.
  QImage full(10, 10, QImage::Format_ARGB32);
  full.fill(Qt::red);
  EXPECT_EQ(FocusRing(full, blue, 2, 2).pixelColor(2, 5), blue);
  EXPECT_EQ(qAlpha(FocusRing(full, blue, 2, 2).pixel(1, 5)), 0);
  EXPECT_TRUE(FocusRing(QImage(), blue, 2, 2).isNull());
}

// The button of a shown, active surface, with a red picture.
class ImageButtonKeyboardTest : public ::testing::Test, public test::ButtonOnSurface {
 protected:
  ImageButtonKeyboardTest() {
    TAlphaImage picture;
    picture.LoadFromBytes(test::SolidPng(40, 30, 200, 40, 40));
    button.SetImageNormal(picture);
    button.OnClick = [this](QObject*) { ++clicks; };
    surface.show();
    QApplication::setActiveWindow(&surface);
    button.clearFocus();  // activating the surface gave it to its only focusable control
  }

  bool Press(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
    return event.isAccepted();
  }

  int clicks = 0;
};

TEST_F(ImageButtonKeyboardTest, TabReachesItAndAClickDoesNot) {
  EXPECT_EQ(button.focusPolicy(), Qt::TabFocus);
}

TEST_F(ImageButtonKeyboardTest, TheFocusedButtonDrawsItsFrame) {
  const QRgb picture = qRgb(200, 40, 40) & RGB_MASK;
  const QRgb frame = FocusRingColor().rgb() & RGB_MASK;
  EXPECT_EQ(Shown(3, 3), picture);
  EXPECT_EQ(Shown(20, 2), picture);
  button.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(button.hasFocus());
  EXPECT_EQ(Shown(1, 1), picture);  // the picture's outline stays
  EXPECT_EQ(Shown(3, 3), frame);
  EXPECT_EQ(Shown(20, 2), frame);
  EXPECT_EQ(Shown(20, 15), picture);
  button.clearFocus();
  EXPECT_EQ(Shown(3, 3), picture);
  // A disabled button takes no frame.
  button.setFocus(Qt::TabFocusReason);
  button.setEnabled(false);
  EXPECT_NE(Shown(3, 3), frame);
}

TEST_F(ImageButtonKeyboardTest, SpaceAndEnterClickOtherKeysGoOn) {
  button.setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(Press(Qt::Key_Space));
  EXPECT_TRUE(Press(Qt::Key_Return));
  EXPECT_TRUE(Press(Qt::Key_Enter));
  EXPECT_EQ(clicks, 3);
  EXPECT_FALSE(Press(Qt::Key_Escape));
  EXPECT_FALSE(Press(Qt::Key_A));
  EXPECT_EQ(clicks, 3);
}

}  // namespace
}  // namespace rivu
