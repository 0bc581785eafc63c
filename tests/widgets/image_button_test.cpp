/*
 * Exercises the image button on the ButtonOnSurface fixture: which of its normal, over, down and
 * disabled images it picks and paints, how the disabled image is derived, the order of its mouse
 * events and click, where the image and caption go for each layout, and the frames each style
 * draws. Most tests drive the fixture's button with its Enter, Leave and Send helpers and read
 * pixels back through Shown, comparing against colours with the alpha byte masked off. Images are
 * built on the spot as encoded PNG bytes loaded into a TAlphaImage.
 */
#include "widgets/image_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include "button_on_surface.h"
#include "widgets/color.h"
#include "widgets/png_writer.h"

namespace rivu {
namespace {

using test::ButtonOnSurface;

// Encodes a solid PNG and loads its bytes; an alpha below 255 makes SolidPng write an RGBA file,
// otherwise a plain RGB file with no alpha channel at all.
TAlphaImage Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, int a = 255) {
  TAlphaImage image;
  image.LoadFromBytes(test::SolidPng(w, h, r, g, b, a));
  return image;
}

// Mixes gtest's fixture with ButtonOnSurface, which supplies the button, its surface and the
// Enter, Leave, Send and Shown helpers used below.
class ImageButtonTest : public ::testing::Test, public ButtonOnSurface {};

// Checked on a standalone button that is never put on a surface, so only its own defaults are
// seen.
TEST_F(ImageButtonTest, ValuesAtCreation) {
  TImageButton fresh;
  EXPECT_EQ(fresh.size(), QSize(23, 23));
  EXPECT_EQ(fresh.ButtonLayout(), TImageButtonLayout::pbsImageAbove);
  EXPECT_EQ(fresh.ButtonStyle(), TImageButtonStyle::pbsDefault);
  EXPECT_EQ(fresh.ButtonState(), TImageButtonState::Normal);
  EXPECT_FALSE(fresh.MouseOver());
  EXPECT_TRUE(fresh.ImageNormal().Empty());
}

TEST_F(ImageButtonTest, WithoutImagesAndCaptionPaintsNothing) {
  const QImage before = surface.grab().toImage();
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      // The ASSERT stops at the first pixel that is not white and reports its coordinates.
      ASSERT_EQ(before.pixel(x, y) & RGB_MASK, qRgb(255, 255, 255) & RGB_MASK) << x << "," << y;
    }
  }
}

// Disabling derives ImageDisabled from the opaque normal image with every alpha set to 85, a third
// of 255; red at that alpha over white gives green and blue of 255 - 255 * 85 / 255 = 170, with 1
// allowed for rounding.
TEST_F(ImageButtonTest, DisabledShowsTheNormalImageAtAThird) {
  button.SetImageNormal(Solid(10, 10, 255, 0, 0));  // opaque, no alpha channel
  int entered = 0, left = 0;
  button.OnMouseEnter = [&](QObject* sender) {
    EXPECT_EQ(sender, &button);
    ++entered;
  };
  button.OnMouseExit = [&](QObject*) { ++left; };
  EXPECT_EQ(Shown(20, 15), qRgb(255, 0, 0) & RGB_MASK);

  button.setEnabled(false);
  EXPECT_EQ(button.ButtonState(), TImageButtonState::Disabled);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(button.ImageDisabled().Alpha(x, y), 85);
  }
  const QRgb shown = Shown(20, 15);  // red at 85/255 over white
  EXPECT_EQ(qRed(shown), 255);
  EXPECT_NEAR(qGreen(shown), 170, 1);
  EXPECT_NEAR(qBlue(shown), 170, 1);

  // Entering and leaving are ignored while disabled.
  Enter();
  Leave();
  Enter();
  // Neither handler ran and MouseOver stayed false across enter, leave and enter again.
  EXPECT_EQ(entered, 0);
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(button.MouseOver());

  // Re-enabling brings back the Normal state and the full-strength normal image.
  button.setEnabled(true);
  EXPECT_EQ(button.ButtonState(), TImageButtonState::Normal);
  EXPECT_EQ(Shown(20, 15), qRgb(255, 0, 0) & RGB_MASK);
}

// A palette image goes another way: its disabled copy keeps the Indexed colour type and stays
// fully opaque, so the disabled button shows the exact palette blue rather than a faded one.
TEST_F(ImageButtonTest, DisabledIndexedImageIsUnfadedAndOpaque) {
  // All 100 samples index entry 0 of a one-entry palette of (0, 0, 200), with neither palette
  // alpha nor a key colour.
  test::PngSpec spec{
      10, 10, PNG_COLOR_TYPE_PALETTE, std::vector<std::uint8_t>(100, 0), {{0, 0, 200}}, {}, {}};
  // Loading straight into ImageNormal() leaves ImageDisabled empty until disabling derives it.
  button.ImageNormal().LoadFromBytes(test::EncodePng(spec));  // straight into the image
  EXPECT_TRUE(button.ImageDisabled().Empty());
  button.setEnabled(false);  // derives the disabled image now
  EXPECT_EQ(button.ImageDisabled().ColorType(), PngColorType::Indexed);
  EXPECT_EQ(button.ImageDisabled().Alpha(5, 5), 255);
  EXPECT_EQ(Shown(20, 15), qRgb(0, 0, 200) & RGB_MASK);
}

// Each case drives a button through some input and checks which image is chosen and painted.
// Missing images fall back: pressed without a down image shows over, without over as well shows
// normal; a press dragged off shows normal and shows down again once the pointer returns; disabled
// wins even with the pointer above.
TEST(ImageButton, ImageChoice) {
  enum Images { kAll, kNoDown, kNoOver, kNoDownNoOver };
  enum Expect { kNormal, kOver, kDown, kDisabled };
  struct Case {
    const char* what;
    Images images;
    std::function<void(ButtonOnSurface&)> drive;
    Expect expected;
  };
  const QPoint inside(5, 5), outside(70, 5);
  const std::vector<Case> cases = {
      {"at rest", kAll, [](ButtonOnSurface&) {}, kNormal},
      {"pointer above", kAll, [](ButtonOnSurface& t) { t.Enter(); }, kOver},
      {"pressed", kAll,
       [&](ButtonOnSurface& t) {
         t.Enter();
         t.Send(QEvent::MouseButtonPress, inside);
       },
       kDown},
      {"pressed without down image, pointer above", kNoDown,
       [&](ButtonOnSurface& t) {
         t.Enter();
         t.Send(QEvent::MouseButtonPress, inside);
       },
       kOver},
      {"pressed without down and over images", kNoDownNoOver,
       [&](ButtonOnSurface& t) {
         t.Enter();
         t.Send(QEvent::MouseButtonPress, inside);
       },
       kNormal},
      {"pressed, pointer moved out", kAll,
       [&](ButtonOnSurface& t) {
         t.Enter();
         t.Send(QEvent::MouseButtonPress, inside);
         t.Send(QEvent::MouseMove, outside);
       },
       kNormal},
      {"pressed, out and back in", kAll,
       [&](ButtonOnSurface& t) {
         t.Enter();
         t.Send(QEvent::MouseButtonPress, inside);
         t.Send(QEvent::MouseMove, outside);
         t.Send(QEvent::MouseMove, inside);
       },
       kDown},
      {"pointer above without over image", kNoOver, [](ButtonOnSurface& t) { t.Enter(); }, kNormal},
      {"disabled", kAll, [](ButtonOnSurface& t) { t.button.setEnabled(false); }, kDisabled},
      {"disabled with the pointer above", kAll,
       [](ButtonOnSurface& t) {
         t.Enter();
         t.button.setEnabled(false);
       },
       kDisabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for every case, so hover, press and enabled state never carry over from one
    // case to the next.
    ButtonOnSurface t;
    t.button.SetImageNormal(Solid(10, 10, 255, 0, 0));
    // Over is green and down blue, each set only for the image sets that include it, so the
    // painted colour tells which image was used.
    if (c.images == kAll || c.images == kNoDown) t.button.SetImageOver(Solid(10, 10, 0, 255, 0));
    if (c.images == kAll || c.images == kNoOver) t.button.SetImageDown(Solid(10, 10, 0, 0, 255));
    c.drive(t);
    // Points at the button's own image object, so the check below is on identity, not just on
    // equal pixels.
    const TAlphaImage* expected = nullptr;
    switch (c.expected) {
      case kNormal:
        expected = &t.button.ImageNormal();
        break;
      case kOver:
        expected = &t.button.ImageOver();
        break;
      case kDown:
        expected = &t.button.ImageDown();
        break;
      case kDisabled:
        expected = &t.button.ImageDisabled();
        break;
    }
    EXPECT_EQ(&t.button.ChosenImage(), expected);
    // And it is the one painted, moved by 2 when the button looks pressed.
    const QPoint at = t.button.CurrentPlacement().image + QPoint(5, 5);
    const QImage& pixels = expected->Pixels();
    // The expected screen colour is the image's first pixel blended over white by its alpha, each
    // channel 255 - (255 - c) * a / 255; opaque red stays (255, 0, 0), while the disabled alpha of
    // 85 gives about (255, 170, 170).
    const QRgb blended =
        qRgb(255 - (255 - qRed(pixels.pixel(0, 0))) * expected->Alpha(0, 0) / 255,
             255 - (255 - qGreen(pixels.pixel(0, 0))) * expected->Alpha(0, 0) / 255,
             255 - (255 - qBlue(pixels.pixel(0, 0))) * expected->Alpha(0, 0) / 255);
    const QRgb shown = t.Shown(at.x(), at.y());
    EXPECT_NEAR(qRed(shown), qRed(blended), 1);
    EXPECT_NEAR(qGreen(shown), qGreen(blended), 1);
    EXPECT_NEAR(qBlue(shown), qBlue(blended), 1);
  }
}

// OnClick fires between mouse-down and mouse-up and already finds the state back at Normal, while
// the down handler sees Down and gets the press position in button coordinates.
TEST_F(ImageButtonTest, ClickComesBeforeReleaseAndFindsTheButtonAtRest) {
  std::vector<std::string> order;
  button.OnClick = [&](QObject* sender) {
    EXPECT_EQ(sender, &button);
    EXPECT_EQ(button.ButtonState(), TImageButtonState::Normal);
    order.push_back("click");
  };
  button.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    order.push_back("up");
  };
  button.OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    EXPECT_EQ(button.ButtonState(), TImageButtonState::Down);
    order.push_back("down " + std::to_string(x) + "," + std::to_string(y));
  };
  Send(QEvent::MouseButtonPress, QPoint(3, 4));
  Send(QEvent::MouseButtonRelease, QPoint(6, 7));
  EXPECT_EQ(order, (std::vector<std::string>{"down 3,4", "click", "up"}));
  EXPECT_EQ(button.ButtonState(), TImageButtonState::Normal);
}

// Releasing after dragging off gives no click but still reports mouse-up; the state stays Down
// while off, only the pressed look goes.
TEST_F(ImageButtonTest, PressMoveOutReleaseGivesNoClick) {
  int clicks = 0, ups = 0, exits = 0;
  button.OnClick = [&](QObject*) { ++clicks; };
  button.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
  button.OnMouseExit = [&](QObject*) { ++exits; };
  Enter();
  Send(QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_TRUE(button.LooksPressed());
  Send(QEvent::MouseMove, QPoint(60, 5));
  EXPECT_EQ(button.ButtonState(), TImageButtonState::Down);
  EXPECT_FALSE(button.LooksPressed());
  Send(QEvent::MouseButtonRelease, QPoint(60, 5));
  // Exactly one exit is counted in all, so this later leave is not reported a second time.
  Leave();  // the window system's own leave after the release: already reported
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(button.ButtonState(), TImageButtonState::Normal);
}

// A right-button press neither changes the state nor, on release, clicks.
TEST_F(ImageButtonTest, OtherButtonsDoNotPress) {
  int clicks = 0;
  button.OnClick = [&](QObject*) { ++clicks; };
  Send(QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(button.ButtonState(), TImageButtonState::Normal);
  Send(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(clicks, 0);
}

// The enter and exit handlers run before MouseOver changes, so enter sees false and exit sees
// true; a move inside also sets MouseOver.
TEST_F(ImageButtonTest, EnterAndLeaveWhenEnabled) {
  std::vector<std::string> order;
  button.OnMouseEnter = [&](QObject*) {
    order.push_back(button.MouseOver() ? "enter(over)" : "enter");
  };
  button.OnMouseExit = [&](QObject*) {
    order.push_back(button.MouseOver() ? "exit(over)" : "exit");
  };
  Enter();
  EXPECT_TRUE(button.MouseOver());
  Leave();
  EXPECT_FALSE(button.MouseOver());
  // The event runs before MouseOver changes.
  EXPECT_EQ(order, (std::vector<std::string>{"enter", "exit(over)"}));
  // Moving inside sets MouseOver too.
  Send(QEvent::MouseMove, QPoint(5, 5));
  EXPECT_TRUE(button.MouseOver());
}

// For a 100 x 60 button, a 20 x 10 image and a 30 x 12 caption: with pbsImageAbove and a caption
// the block is 14 + 12 = 26 high, so the image goes to y = (60 - 26) / 2 = 17 and x = (100 - 20) /
// 2 = 40, and the caption to (35, 31); pressing moves both by (2, 2), while the left and right
// layouts move only down.
TEST(ImageButtonPlacement, Layouts) {
  using L = TImageButtonLayout;
  struct Case {
    L layout;
    bool caption;
    bool pressed;
    QPoint image, text;
  };
  // Button 100 x 60, image 20 x 10, caption 30 x 12 (the image then counts 14 high).
  const Case cases[] = {
      {L::pbsImageAbove, false, false, {40, 25}, {50, 35}},
      {L::pbsImageAbove, true, false, {40, 17}, {35, 31}},
      {L::pbsImageAbove, true, true, {42, 19}, {37, 33}},
      {L::pbsImageBellow, false, false, {40, 25}, {50, 25}},
      {L::pbsImageBellow, true, false, {40, 29}, {35, 17}},
      {L::pbsImageBellow, true, true, {42, 31}, {37, 19}},
      {L::pbsImageLeft, false, false, {40, 25}, {65, 30}},
      {L::pbsImageLeft, true, false, {25, 23}, {50, 24}},
      {L::pbsImageLeft, true, true, {25, 25}, {50, 26}},  // down only
      {L::pbsImageRight, false, false, {45, 25}, {40, 30}},
      {L::pbsImageRight, true, false, {60, 23}, {25, 24}},
      {L::pbsImageRight, true, true, {60, 25}, {25, 26}},
  };
  for (const Case& c : cases) {
    const ButtonPlacement p = PlaceImageAndCaption(QSize(100, 60), QSize(20, 10), QSize(30, 12),
                                                   c.caption, c.layout, c.pressed);
    EXPECT_EQ(p.image, c.image) << int(c.layout) << c.caption << c.pressed;
    if (c.caption || !c.pressed) {
      EXPECT_EQ(p.caption, c.text) << int(c.layout) << c.caption;
    }
  }
  // An image larger than the button stands at a negative offset (halving toward zero).
  EXPECT_EQ(
      PlaceImageAndCaption(QSize(23, 23), QSize(42, 42), QSize(), false, L::pbsImageAbove, false)
          .image,
      QPoint(-9, -9));
}

// A 10 x 10 black image in a 30 x 30 button starts at (30 - 10) / 2 = 10; pressing shifts it by 2,
// so (11, 11) turns white and black covers (12, 12) to (21, 21).
TEST_F(ImageButtonTest, ImagePlacedAndShiftedWhenPressed) {
  button.resize(30, 30);
  button.SetImageNormal(Solid(10, 10, 0, 0, 0));
  EXPECT_EQ(Shown(10, 10), qRgb(0, 0, 0) & RGB_MASK);
  EXPECT_EQ(Shown(9, 9), qRgb(255, 255, 255) & RGB_MASK);
  EXPECT_EQ(Shown(19, 19), qRgb(0, 0, 0) & RGB_MASK);
  Enter();
  Send(QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_EQ(Shown(11, 11), qRgb(255, 255, 255) & RGB_MASK);
  EXPECT_EQ(Shown(12, 12), qRgb(0, 0, 0) & RGB_MASK);
  EXPECT_EQ(Shown(21, 21), qRgb(0, 0, 0) & RGB_MASK);
}

// The caption starts 14 rows below the image's top, and at least one non-white pixel must appear
// from the caption's top row down; the grab is in surface coordinates, hence the button offset.
TEST_F(ImageButtonTest, CaptionIsDrawnBelowTheImage) {
  button.resize(80, 60);
  button.SetImageNormal(Solid(10, 10, 255, 0, 0));
  button.SetCaption(QStringLiteral("Играть"));
  const ButtonPlacement p = button.CurrentPlacement();
  EXPECT_EQ(Shown(p.image.x(), p.image.y()), qRgb(255, 0, 0) & RGB_MASK);
  EXPECT_EQ(p.caption.y(), p.image.y() + 14);
  const QImage image = surface.grab().toImage();
  bool ink = false;
  for (int y = p.caption.y(); y < 60 && !ink; ++y) {
    for (int x = 0; x < 80 && !ink; ++x) {
      ink = (image.pixel(button.x() + x, button.y() + y) & RGB_MASK) !=
            (qRgb(255, 255, 255) & RGB_MASK);
    }
  }
  EXPECT_TRUE(ink);
}

// pbsDefault fills the face with clBtnFace; pbsFlat draws no frame at rest, a raised frame on
// hover with highlight at the top-left and shadow at the far corner, and the two colours swapped
// when pressed.
TEST_F(ImageButtonTest, FramesFollowTheStyle) {
  button.SetButtonStyle(TImageButtonStyle::pbsDefault);
  EXPECT_EQ(Shown(20, 15), ColorToQColor(clBtnFace).rgb() & RGB_MASK);
  button.SetButtonStyle(TImageButtonStyle::pbsFlat);
  EXPECT_EQ(Shown(0, 0), qRgb(255, 255, 255) & RGB_MASK);  // at rest: no frame
  Enter();
  EXPECT_EQ(Shown(0, 0), ColorToQColor(clBtnHighlight).rgb() & RGB_MASK);
  EXPECT_EQ(Shown(39, 29), ColorToQColor(clBtnShadow).rgb() & RGB_MASK);
  Send(QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_EQ(Shown(0, 0), ColorToQColor(clBtnShadow).rgb() & RGB_MASK);
  EXPECT_EQ(Shown(39, 29), ColorToQColor(clBtnHighlight).rgb() & RGB_MASK);
}

}  // namespace
}  // namespace rivu
