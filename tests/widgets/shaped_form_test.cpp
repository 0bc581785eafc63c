/*
 * Tests the shape built from a skin picture and the shaped-form control. ShapeRuns turns each row
 * into one-pixel-high rectangles covering the pixels that are not the key green, moved by a given
 * origin, and ShapeRegion unites them into a region. TShapedForm, sitting in a container on a
 * form, masks its owner form with that region and makes it frameless when set active, takes both
 * off when set inactive, and asks its WindowMover to start a move on some left presses.
 * RecordingMover stands in for the mover so the tests see which window was asked to move.
 */
#include "widgets/shaped_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "platform/error.h"
#include "widgets/shape_region.h"

namespace rivu {
namespace {

constexpr QRgb kKey = qRgb(0, 255, 0);  // the skin's cut-away green

// A picture from rows of characters: 'g' is the key colour, 'k' black, anything else white.
QImage Picture(const std::vector<std::string>& rows) {
  // Width comes from the first row, so every row must be at least as long.
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const char c = rows[y][x];
      image.setPixel(x, y, c == 'g' ? kKey : c == 'k' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
  }
  return image;
}

TEST(ShapeRegion, RunsOfASmallPicture) {
  const QImage picture = Picture({
      "gg..g.",  // a run inside the row and one reaching the right edge
      "gggggg",  // no run
      "......",  // the whole row
      "g.g.g.",
  });
  // One rectangle per run of non-key pixels, row by row and left to right, each one pixel high;
  // the all-green row gives none.
  const std::vector<QRect> expected = {
      QRect(2, 0, 2, 1), QRect(5, 0, 1, 1), QRect(0, 2, 6, 1),
      QRect(1, 3, 1, 1), QRect(3, 3, 1, 1), QRect(5, 3, 1, 1),
  };
  EXPECT_EQ(ShapeRuns(picture, QPoint()), expected);

  std::vector<QRect> moved;
  // The origin moves every run by the same amount.
  for (const QRect& r : expected) moved.push_back(r.translated(7, 3));
  EXPECT_EQ(ShapeRuns(picture, QPoint(7, 3)), moved);

  const QRegion region = ShapeRegion(picture, QPoint(7, 3));
  QRegion unionOfRuns;
  for (const QRect& r : moved) unionOfRuns += r;
  EXPECT_EQ(region, unionOfRuns);
  // Point by point over 20 x 12, wider and taller than the moved picture's 13 x 7 corner.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(region.contains(QPoint(x, y)), unionOfRuns.contains(QPoint(x, y))) << x << "," << y;
    }
  }
}

TEST(ShapeRegion, OneColourPictureHasNoRuns) {
  EXPECT_TRUE(ShapeRuns(Picture({"....", "...."}), QPoint()).empty());
  EXPECT_TRUE(ShapeRegion(Picture({"gg", "gg"}), QPoint()).isEmpty());
  EXPECT_TRUE(ShapeRegion(QImage(), QPoint()).isEmpty());
}

// Pixels with x + y even are key, so each of the 200 rows holds 160 single-pixel runs: 160 * 200 =
// 32000.
TEST(ShapeRegion, MoreRunsThanTheClassicLimit) {
  // A 320 x 200 checkerboard has 32,000 runs, more than a fixed list of 25,000 would take.
  QImage board(320, 200, QImage::Format_RGB32);
  for (int y = 0; y < board.height(); ++y) {
    for (int x = 0; x < board.width(); ++x) {
      board.setPixel(x, y, (x + y) % 2 == 0 ? kKey : qRgb(255, 255, 255));
    }
  }
  EXPECT_EQ(ShapeRuns(board, QPoint()).size(), 32000u);
  const QRegion region = ShapeRegion(board, QPoint());
  for (int y = 0; y < board.height(); ++y) {
    for (int x = 0; x < board.width(); ++x) {
      ASSERT_EQ(region.contains(QPoint(x, y)), (x + y) % 2 == 1) << x << "," << y;
    }
  }
}

// Stands in for the window system's move loop.
class RecordingMover : public WindowMover {
 public:
  // Records the window instead of moving it and reports success.
  bool StartSystemMove(QWidget& window) override {
    moved.push_back(&window);
    return true;
  }
  std::vector<QWidget*> moved;
};

// A form with a container at (5, 7) and the shaped control at (3, 2) inside it.
class ShapedFormTest : public ::testing::Test {
 protected:
  // Form, then container at (5, 7), then control at (3, 2), so control pixel (0, 0) is form pixel
  // (8, 9).
  ShapedFormTest() : container(&form), shape(&container) {
    form.resize(60, 40);
    container.setGeometry(5, 7, 50, 30);
    shape.move(3, 2);
    shape.SetWindowMover(&mover);
  }

  // A full press and release at a point in the control's coordinates, with the global position
  // mapped from it.
  void Press(QPoint pos, Qt::MouseButton which = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), shape.mapToGlobal(QPointF(pos)),
                      which, which, Qt::NoModifier);
    QApplication::sendEvent(&shape, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), shape.mapToGlobal(QPointF(pos)),
                        which, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&shape, &release);
  }

  QWidget form;
  QWidget container;
  TShapedForm shape;
  RecordingMover mover;
};

TEST_F(ShapedFormTest, ValuesAtCreation) {
  EXPECT_EQ(shape.OwnerForm(), &form);
  EXPECT_FALSE(shape.Active());
  EXPECT_EQ(shape.CaptionColor(), clBlack);
  EXPECT_TRUE(shape.AlwaysMove());
  EXPECT_TRUE(shape.AutoSize());
  EXPECT_EQ(shape.size(), QSize(105, 105));
}

TEST_F(ShapedFormTest, NeedsAForm) {
  EXPECT_THROW(TShapedForm(nullptr), Error);
}

// The mask must hold exactly the non-green picture pixels moved by (8, 9); the control being
// larger than the picture adds nothing.
TEST_F(ShapedFormTest, FormIsCutToThePicture) {
  const std::vector<std::string> rows = {"gg..g.", "gggggg", "......", "g.g.g."};
  shape.SetAutoSize(false);
  shape.resize(20, 20);  // larger than the picture
  shape.SetPicture(Picture(rows));
  shape.SetActive(true);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  const QRegion mask = form.mask();
  const QPoint origin(8, 9);  // container + control
  for (int y = 0; y < form.height(); ++y) {
    for (int x = 0; x < form.width(); ++x) {
      const QPoint p = QPoint(x, y) - origin;
      const bool inPicture = p.x() >= 0 && p.y() >= 0 && p.x() < 6 && p.y() < 4;
      const bool expected = inPicture && rows[p.y()][p.x()] != 'g';
      ASSERT_EQ(mask.contains(QPoint(x, y)), expected) << x << "," << y;
    }
  }
}

// Changing the picture while active leaves the old mask; only another SetActive(true) rebuilds it.
// The new picture's pixel (0, 1) is green, so form point (8, 10) drops out while (10, 10) is in.
TEST_F(ShapedFormTest, ShapeStaysUntilActiveIsAssignedAgain) {
  shape.SetPicture(Picture({"g.", ".."}));
  shape.SetActive(true);
  const QRegion first = form.mask();
  shape.SetPicture(Picture({"g.g", "g.."}));
  EXPECT_EQ(form.mask(), first);
  shape.SetActive(true);  // assigning true again rebuilds it
  EXPECT_NE(form.mask(), first);
  EXPECT_FALSE(form.mask().contains(QPoint(8, 10)));
  EXPECT_TRUE(form.mask().contains(QPoint(10, 10)));
}

// An all-green picture gives an empty region, so the form stays unmasked, yet its frame is still
// removed.
TEST_F(ShapedFormTest, OneColourPictureLeavesTheFormWhole) {
  shape.SetPicture(Picture({"gggg", "gggg"}));
  shape.SetActive(true);
  EXPECT_TRUE(form.mask().isEmpty());
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// With no picture set, activation neither masks the form nor removes its frame.
TEST_F(ShapedFormTest, EmptyPictureChangesNothing) {
  shape.SetActive(true);
  EXPECT_TRUE(form.mask().isEmpty());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// Deactivating clears the mask and brings back the frame; a form frameless from the start keeps
// that when a control never made active is set inactive.
TEST_F(ShapedFormTest, RemovingRestoresTheWholeFormAndItsFrame) {
  shape.SetPicture(Picture({"g.", ".."}));
  shape.SetActive(true);
  ASSERT_FALSE(form.mask().isEmpty());
  shape.SetActive(false);
  EXPECT_TRUE(form.mask().isEmpty());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));

  // A form that was never shaped keeps its frame style too.
  QWidget frameless;
  frameless.setWindowFlag(Qt::FramelessWindowHint);
  TShapedForm other(&frameless);
  other.SetActive(false);
  EXPECT_TRUE(frameless.mask().isEmpty());
  EXPECT_TRUE(frameless.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// A left press starts a move of the owner form only while active, either on a black caption pixel
// or, with AlwaysMove, anywhere on the picture; the right button never moves it. The down handler
// logs how many moves were recorded so far, showing OnMouseDown runs before the move starts.
TEST_F(ShapedFormTest, DragStartsOnCaptionPixelsOrAnywhereWithAlwaysMove) {
  shape.SetAutoSize(false);
  shape.resize(20, 20);
  shape.SetPicture(Picture({"g..", ".k.", "..."}));
  std::vector<std::string> order;
  shape.OnMouseDown = [&](QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    EXPECT_EQ(sender, &shape);
    order.push_back("down " + std::to_string(x) + "," + std::to_string(y) + " moves " +
                    std::to_string(mover.moved.size()));
  };
  struct Case {
    const char* what;
    bool active;
    bool alwaysMove;
    QPoint at;
    Qt::MouseButton button;
    bool moves;
  };
  const Case cases[] = {
      {"caption pixel", true, false, {1, 1}, Qt::LeftButton, true},
      {"other pixel", true, false, {2, 2}, Qt::LeftButton, false},
      {"outside the picture", true, false, {10, 10}, Qt::LeftButton, false},
      {"right button", true, true, {1, 1}, Qt::RightButton, false},
      {"always move", true, true, {2, 2}, Qt::LeftButton, true},
      {"inactive, caption pixel", false, false, {1, 1}, Qt::LeftButton, false},
      {"inactive, always move", false, true, {2, 2}, Qt::LeftButton, false},
  };
  for (const Case& c : cases) {
    // The recorder and the log are cleared each case, so each count covers only that case's press.
    mover.moved.clear();
    order.clear();
    shape.SetActive(c.active);
    shape.SetAlwaysMove(c.alwaysMove);
    Press(c.at, c.button);
    EXPECT_EQ(mover.moved.size(), c.moves ? 1u : 0u) << c.what;
    if (c.moves) {
      EXPECT_EQ(mover.moved[0], &form) << c.what;
    }
    // The mouse-down event runs before the move starts.
    ASSERT_EQ(order.size(), 1u) << c.what;
    EXPECT_EQ(order[0],
              "down " + std::to_string(c.at.x()) + "," + std::to_string(c.at.y()) + " moves 0")
        << c.what;
  }
}

}  // namespace
}  // namespace rivu
