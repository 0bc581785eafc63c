/*
 * Checks TGradientProgressBar by rendering it with grab() and reading back its pixels. It covers
 * the values at creation and how each style fills the bar: one colour, a gradient from
 * GradientColor, blocks of nine pixels (seven filled and two gap), or repeated glyphs. It also
 * covers vertical bars that grow from the bottom, the rules of the min and max setters, the text
 * and how it rounds, and the bevels. The last tests watch paint events through an event filter, to
 * check that changing the position repaints only PositionStrip at once and the text area
 * afterwards.
 */
#include "widgets/gradient_progress_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>

#include "widgets/gradient_color.h"

namespace rivu {
namespace {

// Pixels are compared after masking with RGB_MASK, so only the red, green and blue of this value
// matter in most checks.
QRgb Rgb(TColor c) {
  return ColorToQColor(c).rgb();
}

// A bar as the main window uses it: 408 x 11, horizontal, sExSolid, no bevel, white track.
void MainWindowSettings(TGradientProgressBar& bar) {
  // Without a bevel, the track is the whole widget, so pixel columns map straight onto bar steps.
  bar.resize(408, 11);
  bar.SetOrientation(TBarOrientation::orHorizontal);
  bar.SetStyle(TBarStyle::sExSolid);
  bar.SetBevelOuter(TBarBevel::bvNone);
  bar.SetColor(clWhite);
  bar.SetBeginColor(11368785);
  bar.SetEndColor(16767347);
}

// Renders the widget into an image without it having to be shown.
QImage Grab(TGradientProgressBar& bar) {
  return bar.grab().toImage();
}

// For every column (horizontal) or row (vertical): whether it is uniformly `color`.
std::string Pattern(const QImage& image, QRgb color, bool columns) {
  // One character per column or row: '#' when every pixel in it matches the colour, ignoring
  // alpha, and '.' otherwise; for example, 408 '#' means the whole width.
  std::string pattern;
  const int count = columns ? image.width() : image.height();
  const int across = columns ? image.height() : image.width();
  for (int i = 0; i < count; ++i) {
    bool all = true;
    for (int j = 0; j < across; ++j) {
      const QRgb p = (columns ? image.pixel(i, j) : image.pixel(j, i)) & RGB_MASK;
      all = all && p == (color & RGB_MASK);
    }
    pattern += all ? '#' : '.';
  }
  return pattern;
}

// Bounding box of the pixels of exactly `color`.
QRect InkBoxOf(const QImage& image, QRgb color) {
  // The union of single-pixel rectangles, which stays an empty QRect when no pixel matches.
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & RGB_MASK) == (color & RGB_MASK)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(GradientProgressBar, ValuesAtCreation) {
  TGradientProgressBar bar;
  EXPECT_EQ(bar.size(), QSize(150, 16));
  EXPECT_EQ(bar.Style(), TBarStyle::sRectangles);
  EXPECT_EQ(bar.Orientation(), TBarOrientation::orVertical);
  EXPECT_EQ(bar.BevelOuter(), TBarBevel::bvLowered);
  EXPECT_EQ(bar.BeginColor(), clNavy);
  EXPECT_EQ(bar.EndColor(), clWhite);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Step(), 10);
  EXPECT_TRUE(bar.TransparentGlyph());
}

// At 50 of 0..100 the bar ends at trunc(50 * 408 / 100) = 204, so columns 0..203 are filled. Each
// column's colour is GradientColor at step x of 408, so the gradient spans the whole track and not
// just the filled part.
TEST(GradientProgressBar, MainWindowBarAtHalfAndFull) {
  TGradientProgressBar bar;
  MainWindowSettings(bar);
  bar.SetPosition(50);
  QImage image = Grab(bar);
  ASSERT_EQ(image.size(), QSize(408, 11));
  for (int x = 0; x < 408; ++x) {
    const QRgb expected = x <= 203 ? Rgb(GradientColor(11368785, 16767347, x, 408)) : Rgb(clWhite);
    for (int y = 0; y < 11; ++y) {
      ASSERT_EQ(image.pixel(x, y) & RGB_MASK, expected & RGB_MASK) << x << "," << y;
    }
  }
  bar.SetPosition(100);
  image = Grab(bar);
  for (int x = 0; x < 408; ++x) {
    // At the maximum, every column carries its gradient colour, up to step 407.
    ASSERT_EQ(image.pixel(x, 5) & RGB_MASK,
              Rgb(GradientColor(11368785, 16767347, x, 408)) & RGB_MASK)
        << x;
  }
  EXPECT_EQ(image.pixel(407, 0) & RGB_MASK, qRgb(114, 216, 254) & RGB_MASK);
}

// sSolid fills the bar with BeginColor alone, so a filled column matches 11368785 throughout.
TEST(GradientProgressBar, PositionAtMinDrawsTrackOnlyAndBeyondMaxIsClamped) {
  TGradientProgressBar bar;
  MainWindowSettings(bar);
  bar.SetStyle(TBarStyle::sSolid);
  bar.SetPosition(0);
  EXPECT_EQ(Pattern(Grab(bar), Rgb(clWhite), true), std::string(408, '#'));
  bar.SetPosition(-30);  // below the range: no bar either
  EXPECT_EQ(Pattern(Grab(bar), Rgb(clWhite), true), std::string(408, '#'));
  // 250 is past the maximum of 100, so the bar is drawn full, not wider than the widget.
  bar.SetPosition(250);
  EXPECT_EQ(Pattern(Grab(bar), Rgb(11368785), true), std::string(408, '#'));
}

// 100 wide at 50 gives a 50-pixel bar. Five blocks of nine end at 45, and a sixth would end past
// 50, so it is not drawn.
TEST(GradientProgressBar, RectanglesAreBlocksOfNine) {
  TGradientProgressBar bar;
  MainWindowSettings(bar);
  bar.resize(100, 11);
  bar.SetStyle(TBarStyle::sRectangles);
  bar.SetPosition(50);
  const std::string block = "#######..";
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += block;  // only complete blocks: 45..49 stay empty
  expected += std::string(55, '.');
  EXPECT_EQ(Pattern(Grab(bar), Rgb(11368785), true), expected);
}

TEST(GradientProgressBar, FinalPieceOnlyAtMax) {
  TGradientProgressBar bar;
  MainWindowSettings(bar);
  bar.resize(100, 11);
  bar.SetStyle(TBarStyle::sRectangles);
  // At 99 only ten blocks are drawn, and columns 90..99 stay empty.
  bar.SetPosition(99);
  std::string blocks;
  for (int i = 0; i < 10; ++i) blocks += "#######..";
  EXPECT_EQ(Pattern(Grab(bar), Rgb(11368785), true), blocks + std::string(10, '.'));
  // At the maximum, an eleventh block and a final one-column piece at column 99 are added.
  bar.SetPosition(100);
  EXPECT_EQ(Pattern(Grab(bar), Rgb(11368785), true), blocks + "#######.." + "#");
}

TEST(GradientProgressBar, FinalPieceOfAShortBarStartsAtTheBar) {
  // A bar shorter than one block at its maximum is filled from its own start, inside the
  // bevel: neither over the bevel nor left out.
  struct Case {
    TBarOrientation orientation;
    QSize size;
  };
  // The sizes are swapped between the two cases, so in both the track runs along the 10-pixel
  // side.
  const Case cases[] = {
      {TBarOrientation::orHorizontal, QSize(10, 30)},  // track 6 long, blocks of 19
      {TBarOrientation::orVertical, QSize(30, 10)},
  };
  for (const Case& c : cases) {
    TGradientProgressBar bar;
    bar.resize(c.size);
    bar.SetOrientation(c.orientation);
    bar.SetStyle(TBarStyle::sRectangles);
    bar.SetColor(clWhite);
    bar.SetBeginColor(clRed);
    bar.SetPosition(100);
    const QImage image = Grab(bar);
    // The red area is the widget less 2 pixels on each side, the width of the lowered bevel.
    EXPECT_EQ(InkBoxOf(image, Rgb(clRed)), QRect(2, 2, c.size.width() - 4, c.size.height() - 4));
    // This check compares exact pixel values, alpha included, with the bevel's shadow colour.
    EXPECT_EQ(image.pixel(0, 5), ColorToQColor(clBtnShadow).rgb());  // bevel untouched
  }
}

TEST(GradientProgressBar, VerticalBarGrowsUpward) {
  TGradientProgressBar bar;
  bar.resize(11, 100);
  bar.SetOrientation(TBarOrientation::orVertical);
  bar.SetBevelOuter(TBarBevel::bvNone);
  bar.SetColor(clWhite);
  bar.SetStyle(TBarStyle::sSolid);
  bar.SetBeginColor(clBlue);
  bar.SetPosition(30);
  // Position 30 of 100 fills the bottom 30 rows; rows are listed from the top, so the filled ones
  // come last.
  EXPECT_EQ(Pattern(Grab(bar), Rgb(clBlue), false), std::string(70, '.') + std::string(30, '#'));

  bar.SetStyle(TBarStyle::sRectangles);
  bar.SetPosition(50);
  // Blocks of 9 counted from the bottom row: one gap row at the bottom, 7 filled, 2 gap.
  std::string fromBottom = ".";
  for (int i = 0; i < 5; ++i) fromBottom += "#######..";
  fromBottom += std::string(100 - fromBottom.size(), '.');
  // The reversed string lists the rows from the top, the order in which Pattern reports them.
  const std::string expected(fromBottom.rbegin(), fromBottom.rend());
  EXPECT_EQ(Pattern(Grab(bar), Rgb(clBlue), false), expected);

  bar.SetStyle(TBarStyle::sExSolid);
  bar.SetEndColor(clRed);
  const QImage gradient = Grab(bar);
  // Going up from the bottom row (y 99, step 1), step = 100 - y: row 50 is step 50, and row 49,
  // past the bar end, shows the track colour.
  EXPECT_EQ(gradient.pixel(5, 99) & RGB_MASK, Rgb(GradientColor(clBlue, clRed, 1, 100)) & RGB_MASK);
  EXPECT_EQ(gradient.pixel(5, 50) & RGB_MASK,
            Rgb(GradientColor(clBlue, clRed, 50, 100)) & RGB_MASK);
  EXPECT_EQ(gradient.pixel(5, 49) & RGB_MASK, Rgb(clWhite) & RGB_MASK);
}

// Each step runs on the same bar, starting from the values at creation (0..100).
TEST(GradientProgressBar, MinAndMaxSetterRules) {
  struct Step {
    const char* what;
    bool setMax;
    int value;
    int expectedMin, expectedMax;
  };
  // SetMax below the current min and SetMin above the current max are ignored, while equal values
  // are accepted, so min never exceeds max.
  const Step steps[] = {
      {"max below min ignored", true, -1, 0, 100},
      {"max equal to min accepted", true, 0, 0, 0},
      {"min above max ignored", false, 1, 0, 0},
      {"max raised", true, 50, 0, 50},
      {"min equal to max accepted", false, 50, 50, 50},
      {"min lowered", false, -20, -20, 50},
  };
  TGradientProgressBar bar;
  for (const Step& s : steps) {
    if (s.setMax) {
      bar.SetMax(s.value);
    } else {
      bar.SetMin(s.value);
    }
    EXPECT_EQ(bar.Min(), s.expectedMin) << s.what;
    EXPECT_EQ(bar.Max(), s.expectedMax) << s.what;
  }
}

// With min and max both 0, any position above the range counts as full and any position below it
// as empty, without dividing by zero.
TEST(GradientProgressBar, EmptyRangeDoesNotFail) {
  TGradientProgressBar bar;
  bar.SetOrientation(TBarOrientation::orHorizontal);
  bar.SetBevelOuter(TBarBevel::bvNone);
  bar.SetStyle(TBarStyle::sSolid);
  bar.SetColor(clWhite);
  bar.SetBeginColor(clRed);
  bar.SetShowText(true);
  bar.SetMax(0);
  bar.SetPosition(5);  // above the empty range: full
  // The bevel is turned off, so pixel (1, 1) lies inside the bar.
  EXPECT_EQ(Grab(bar).pixel(1, 1) & RGB_MASK, Rgb(clRed) & RGB_MASK);
  EXPECT_EQ(bar.Text(), QStringLiteral("100 %"));
  bar.SetPosition(-5);  // below it: empty
  EXPECT_EQ(Grab(bar).pixel(1, 1) & RGB_MASK, Rgb(clWhite) & RGB_MASK);
  EXPECT_EQ(bar.Text(), QStringLiteral("0 %"));
}

TEST(GradientProgressBar, TextRoundsHalvesToEven) {
  struct Case {
    int min, max, position;
    TBarTextStyle style;
    const char* text;
  };
  // The percent is (position - min) * 100 / (max - min), rounded half to even: 1 of 200 is 0.5,
  // which gives 0, and 5 of 200 is 2.5, which gives 2. It is not clamped to the range, so 150
  // gives 150 %, and stsPosition shows the raw position.
  const Case cases[] = {
      {0, 200, 1, TBarTextStyle::stsPercent, "0 %"},  // 0.5
      {0, 200, 3, TBarTextStyle::stsPercent, "2 %"},  // 1.5
      {0, 200, 5, TBarTextStyle::stsPercent, "2 %"},  // 2.5
      {0, 200, 7, TBarTextStyle::stsPercent, "4 %"},  // 3.5
      {0, 100, 100, TBarTextStyle::stsPercent, "100 %"},
      {0, 100, 150, TBarTextStyle::stsPercent, "150 %"},
      {0, 3, 1, TBarTextStyle::stsPercent, "33 %"},
      {0, 3, 2, TBarTextStyle::stsPercent, "67 %"},
      {-100, 100, 0, TBarTextStyle::stsPercent, "50 %"},
      {0, 100, -7, TBarTextStyle::stsPosition, "-7"},
  };
  for (const Case& c : cases) {
    TGradientProgressBar bar;
    // Max is set first: starting from the creation range 0..100, a max of 0 or more is always
    // accepted, and then min is never above it.
    bar.SetMax(c.max);
    bar.SetMin(c.min);
    bar.SetPosition(c.position);
    bar.SetShowTextStyle(c.style);
    EXPECT_EQ(bar.Text().toStdString(), c.text) << c.min << ".." << c.max << " @" << c.position;
  }
}

// Bounding box of the pixels that differ from `background`.
QRect InkBox(const QImage& image, QRgb background) {
  // Bounding box of everything drawn over the background.
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & RGB_MASK) != (background & RGB_MASK)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(GradientProgressBar, TextIsCentredAndRotatedOnAVerticalBar) {
  TGradientProgressBar bar;
  bar.SetBevelOuter(TBarBevel::bvNone);
  bar.SetColor(clWhite);
  bar.SetShowText(true);
  // At 0 the bar is empty, so only the text differs from the white track.
  bar.SetPosition(0);

  bar.SetOrientation(TBarOrientation::orHorizontal);
  bar.resize(200, 40);
  const QRect flat = InkBox(Grab(bar), Rgb(clWhite));
  ASSERT_FALSE(flat.isEmpty());
  EXPECT_GT(flat.width(), flat.height());
  // The text lies wider than tall and centred within 3 pixels of the middle of the 200-pixel
  // width.
  EXPECT_LE(std::abs(flat.center().x() - 100), 3);

  bar.SetOrientation(TBarOrientation::orVertical);
  bar.resize(40, 200);
  const QRect upright = InkBox(Grab(bar), Rgb(clWhite));
  ASSERT_FALSE(upright.isEmpty());
  // Turned upright, the text is taller than wide, centred within 3 pixels vertically and inside
  // TextArea.
  EXPECT_GT(upright.height(), upright.width());
  EXPECT_LE(std::abs(upright.center().y() - 100), 3);
  EXPECT_TRUE(bar.TextArea().contains(upright));
}

TEST(GradientProgressBar, BevelsAndPictures) {
  TGradientProgressBar bar;
  bar.SetOrientation(TBarOrientation::orHorizontal);
  bar.resize(60, 20);
  const QImage lowered = Grab(bar);
  // Lowered: shadow at the top-left and highlight at the bottom-right. Raised swaps them. These
  // checks compare alpha as well.
  EXPECT_EQ(lowered.pixel(0, 0), ColorToQColor(clBtnShadow).rgb());
  EXPECT_EQ(lowered.pixel(59, 19), ColorToQColor(clBtnHighlight).rgb());
  bar.SetBevelOuter(TBarBevel::bvRaised);
  const QImage raised = Grab(bar);
  EXPECT_EQ(raised.pixel(0, 0), ColorToQColor(clBtnHighlight).rgb());
  EXPECT_EQ(raised.pixel(59, 19), ColorToQColor(clBtnShadow).rgb());

  // sPictures without a glyph draws no bar.
  bar.SetBevelOuter(TBarBevel::bvNone);
  bar.SetColor(clWhite);
  bar.SetStyle(TBarStyle::sPictures);
  bar.SetPosition(100);
  EXPECT_EQ(Pattern(Grab(bar), Rgb(clWhite), true), std::string(60, '#'));

  // A 5 x 7 red glyph whose bottom-left pixel is green: green is left out.
  QImage glyph(5, 7, QImage::Format_RGB32);
  glyph.fill(Qt::red);
  // A second green pixel sits at the top-right corner, (4, 0), where it can be seen once the glyph
  // is drawn.
  glyph.setPixel(0, 6, qRgb(0, 255, 0));
  glyph.setPixel(4, 0, qRgb(0, 255, 0));
  bar.SetGlyph(glyph);
  // The glyph sets the bar's height to its own height plus 4.
  EXPECT_EQ(bar.height(), 11);  // glyph height + 4
  bar.SetPosition(50);          // bar 30 pixels: glyphs at 0, 5, ..., 20 (complete blocks)
  QImage image = Grab(bar);
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
  // Pixel (4, 0) is the green one: it is left out, so the white track shows through.
  EXPECT_EQ(image.pixel(4, 0), qRgb(255, 255, 255));  // transparent colour left out
  EXPECT_EQ(image.pixel(24, 3), qRgb(255, 0, 0));
  // Column 26 is past the last complete glyph, so it shows the white track.
  EXPECT_EQ(image.pixel(26, 3), qRgb(255, 255, 255));
  bar.SetTransparentGlyph(false);
  image = Grab(bar);
  // With TransparentGlyph off, the green pixel is drawn like any other.
  EXPECT_EQ(image.pixel(4, 0), qRgb(0, 255, 0));
}

// Records the rectangles of the paint events a widget receives.
class PaintRecorder : public QObject {
 public:
  // The rectangle of each paint event the bar receives, in order.
  std::vector<QRect> rects;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    }
    // Returning false lets each paint event still reach the bar.
    return false;
  }
};

// Each case uses a new window and bar; only the paint events after the recorder is installed are
// counted.
TEST(GradientProgressBar, PositionRepaintsOnlyTheChangedStrip) {
  struct Case {
    TBarStyle style;
    int from, to;
    QRect strip;
  };
  // 408 x 11, range 0..100: the bar end is trunc(position * 408 / 100); the strip reaches 2
  // pixels past both ends, and one block (9) further for the block styles.
  const Case cases[] = {
      {TBarStyle::sExSolid, 10, 50, QRect(38, 0, 168, 11)},     // 40 -> 204
      {TBarStyle::sExSolid, 50, 20, QRect(79, 0, 127, 11)},     // 204 -> 81, shrinking
      {TBarStyle::sExSolid, 0, 1, QRect(0, 0, 6, 11)},          // clipped at the left
      {TBarStyle::sRectangles, 10, 50, QRect(29, 0, 186, 11)},  // 40 -> 204, widened by 9
      {TBarStyle::sRectangles, 50, 20, QRect(70, 0, 145, 11)},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.resize(420, 20);
    TGradientProgressBar bar(&window);
    MainWindowSettings(bar);
    bar.SetStyle(c.style);
    bar.SetPosition(c.from);
    window.show();
    // The first paint happens here, before the recorder is installed, so it is not counted.
    QApplication::processEvents();
    PaintRecorder recorder;
    bar.installEventFilter(&recorder);
    bar.SetPosition(c.to);  // repaints at once, before any event processing
    EXPECT_EQ(bar.PositionStrip(c.from, c.to), c.strip);
    // Exactly one paint, and its rectangle equals the strip that PositionStrip reports.
    ASSERT_EQ(recorder.rects.size(), 1u) << c.from << "->" << c.to;
    EXPECT_EQ(recorder.rects[0], c.strip) << c.from << "->" << c.to;
    bar.removeEventFilter(&recorder);
  }
}

TEST(GradientProgressBar, VerticalStripIsMeasuredFromTheBottom) {
  TGradientProgressBar bar;
  bar.resize(11, 100);
  bar.SetOrientation(TBarOrientation::orVertical);
  bar.SetStyle(TBarStyle::sSolid);
  // On a vertical bar, bar ends are counted up from the bottom: 10 and 30 of 100 end at y 90 and y
  // 70, and 2 pixels past each gives 68..92. The strip spans the full width, and the direction of
  // the change does not matter.
  EXPECT_EQ(bar.PositionStrip(10, 30), QRect(0, 68, 11, 24));  // ends at y 90 and 70
  EXPECT_EQ(bar.PositionStrip(30, 10), QRect(0, 68, 11, 24));
}

// A taller bar with text, so that the text area and the changed strip are different rectangles.
TEST(GradientProgressBar, TextAreaIsRepaintedAfterThePosition) {
  QWidget window;
  window.resize(420, 40);
  TGradientProgressBar bar(&window);
  MainWindowSettings(bar);
  bar.resize(408, 30);
  bar.SetShowText(true);
  window.show();
  QApplication::processEvents();
  PaintRecorder recorder;
  bar.installEventFilter(&recorder);
  bar.SetPosition(10);
  ASSERT_EQ(recorder.rects.size(), 1u);  // the strip, at once
  // The text area's repaint is queued and only arrives once events are processed.
  QApplication::processEvents();         // then the text area
  ASSERT_EQ(recorder.rects.size(), 2u);
  EXPECT_TRUE(recorder.rects[1].contains(bar.TextArea()));
  bar.removeEventFilter(&recorder);
}

}  // namespace
}  // namespace rivu
