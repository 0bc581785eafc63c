/*
 * Builds a fixed 900 x 640 window that shows the launcher's widgets. The constructor runs AddBars,
 * AddButtons and AddShape, and each one places its children at absolute positions in its own band:
 * bars from y 10, buttons from 270, the shape from 440. Buttons are frozen in the hovered or
 * pressed look by sending them synthetic events, and others are disabled. ShowShapedWindow opens a
 * separate top-level window that holds a TShapedForm with the same kind of skin picture.
 */
#include "gallery.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "sample_images.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "widgets/shape_region.h"
#include "widgets/shaped_form.h"

namespace rivu::gallery {
namespace {

constexpr TColor kBegin = 11368785;  // the launcher's own bar colours
constexpr TColor kEnd = 16767347;

// The final return is reached only for a value outside the five named cases.
const char* StyleName(TBarStyle style) {
  switch (style) {
    case TBarStyle::sSolid:
      return "sSolid";
    case TBarStyle::sRectangles:
      return "sRectangles";
    case TBarStyle::sExSolid:
      return "sExSolid";
    case TBarStyle::sExRectangles:
      return "sExRectangles";
    case TBarStyle::sPictures:
      return "sPictures";
  }
  return "";
}

// This order sets both the row order of the horizontal bars and the column order of the vertical
// ones.
constexpr TBarStyle kStyles[] = {TBarStyle::sSolid, TBarStyle::sRectangles, TBarStyle::sExSolid,
                                 TBarStyle::sExRectangles, TBarStyle::sPictures};

// Gives every bar the same colours. The glyph is set only for sPictures, and the position is set
// after the geometry and style.
TGradientProgressBar* Bar(QWidget* parent, TBarStyle style, TBarOrientation orientation,
                          QRect geometry, int position) {
  auto* bar = new TGradientProgressBar(parent);
  bar->SetOrientation(orientation);
  bar->SetStyle(style);
  bar->SetBeginColor(kBegin);
  bar->SetEndColor(kEnd);
  bar->SetColor(clWhite);
  if (style == TBarStyle::sPictures) bar->SetGlyph(BarGlyph());
  bar->setGeometry(geometry);
  bar->SetPosition(position);
  return bar;
}

// Sends an enter event at (2, 2) straight to the widget, with the real pointer not moving, so the
// button behaves as if hovered.
void SendEnter(QWidget* widget) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(widget, &enter);
}

// Sends a left-button press at the widget's centre. No release follows, so the button stays held.
void SendPress(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// The skin picture with everything outside its shape shown as a checkerboard.
class ShapePreview : public QWidget {
 public:
  // The region is computed once from the picture, and the widget takes the picture's size.
  ShapePreview(QWidget* parent, QImage picture)
      : QWidget(parent), picture_(std::move(picture)), region_(ShapeRegion(picture_, {})) {
    resize(picture_.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Squares alternate by the parity of (x + y) / 8. For example, (0, 0) gives 0 and is light,
    // while (8, 0) gives 1 and is dark.
    for (int y = 0; y < height(); y += 8) {
      for (int x = 0; x < width(); x += 8) {
        painter.fillRect(QRect(x, y, 8, 8),
                         ((x + y) / 8) % 2 ? QColor(90, 90, 90) : QColor(130, 130, 130));
      }
    }
    // Only pixels inside the region are painted over the checkerboard, so the cut-away parts stay
    // checked.
    painter.setClipRegion(region_);
    painter.drawImage(0, 0, picture_);
  }

 private:
  QImage picture_;
  QRegion region_;
};

}  // namespace

Gallery::Gallery() {
  setWindowTitle(QStringLiteral("Rivu widget gallery"));
  setFixedSize(900, 640);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(34, 44, 62));
  p.setColor(QPalette::WindowText, QColor(235, 235, 235));
  setPalette(p);
  setAutoFillBackground(true);
  AddBars();
  AddButtons();
  AddShape();
}

void Gallery::Label(const QString& text, int x, int y, int width) {
  auto* label = new QLabel(text, this);
  label->setGeometry(x, y, width, 16);
}

void Gallery::AddBars() {
  Label(QStringLiteral("TGradientProgressBar: 65 of 100 (lowered, text) | at Max (raised)"), 16, 10,
        600);
  // Rows are 32 px apart from y 36. After five rows y is 196, so the main-window sample's label
  // lands at 198 and its bar at 218.
  int y = 36;
  for (TBarStyle style : kStyles) {
    Label(StyleName(style), 16, y + 2, 120);
    auto* bar = Bar(this, style, TBarOrientation::orHorizontal, QRect(130, y, 300, 20), 65);
    bar->SetShowText(true);
    if (style == TBarStyle::sRectangles) bar->SetBarBevelOuter(TBarBevel::bvRaised);
    auto* full = Bar(this, style, TBarOrientation::orHorizontal, QRect(450, y, 180, 20), 100);
    full->SetBevelOuter(TBarBevel::bvRaised);
    full->SetShowText(true);
    full->SetShowTextStyle(TBarTextStyle::stsPosition);
    y += 32;
  }
  Label(QStringLiteral("main window: 408 x 11, sExSolid, no bevel, 50"), 16, y + 2, 300);
  auto* main =
      Bar(this, TBarStyle::sExSolid, TBarOrientation::orHorizontal, QRect(16, y + 22, 408, 11), 50);
  main->SetBevelOuter(TBarBevel::bvNone);

  // Columns are 46 px apart from x 660. The fifth bar ends at 660 + 4 * 46 + 28 = 872, inside the
  // 900-px width.
  int x = 660;
  for (TBarStyle style : kStyles) {
    auto* bar = Bar(this, style, TBarOrientation::orVertical, QRect(x, 36, 28, 190), 60);
    bar->SetShowText(true);
    // Drops the leading "s" and keeps at most five letters. For example, "sExRectangles" becomes
    // "ExRec".
    auto* label = new QLabel(QString(StyleName(style)).mid(1, 5), this);
    label->setGeometry(x - 6, 230, 44, 16);
    x += 46;
  }
}

void Gallery::AddButtons() {
  const int top = 270;
  Label(QStringLiteral("TImageButton (pbsNoFrame over the skin)"), 16, top, 400);
  const TAlphaImage normal = RoundButton(48, QColor(40, 110, 200));
  const TAlphaImage over = RoundButton(48, QColor(70, 170, 255));
  const TAlphaImage down = RoundButton(48, QColor(20, 70, 140));
  const char* states[] = {"normal", "over", "down", "disabled", "indexed (off)"};
  // Buttons are 84 px apart. Buttons 3 and 4 are disabled, and button 4 swaps only its normal
  // picture for the indexed one.
  for (int i = 0; i < 5; ++i) {
    auto* button = new TImageButton(this);
    button->setGeometry(16 + i * 84, top + 24, 64, 64);
    button->SetButtonStyle(TImageButtonStyle::pbsNoFrame);
    if (i == 4) {
      button->SetImageNormal(IndexedButton(48, QColor(200, 90, 40)));
    } else {
      button->SetImageNormal(normal);
    }
    button->SetImageOver(over);
    button->SetImageDown(down);
    if (i == 1) SendEnter(button);
    // The press follows the enter, so this button is both hovered and held.
    if (i == 2) {
      SendEnter(button);
      SendPress(button);
    }
    if (i >= 3) button->setEnabled(false);
    Label(QString::fromUtf8(states[i]), 16 + i * 84, top + 92, 84);
  }

  Label(QStringLiteral("frames and layouts, caption \"Играть\""), 450, top, 400);
  const TAlphaImage small = RoundButton(28, QColor(60, 150, 90));
  struct Sample {
    TImageButtonStyle style;
    TImageButtonLayout layout;
    int state;  // 0 rest, 1 over, 2 pressed, 3 disabled
    const char* name;
  };
  const Sample samples[] = {
      {TImageButtonStyle::pbsDefault, TImageButtonLayout::pbsImageAbove, 0, "Default, above"},
      {TImageButtonStyle::pbsDefault, TImageButtonLayout::pbsImageBellow, 2, "pressed, below"},
      {TImageButtonStyle::pbsDefault, TImageButtonLayout::pbsImageLeft, 3, "disabled, left"},
      {TImageButtonStyle::pbsFlat, TImageButtonLayout::pbsImageRight, 1, "Flat over, right"},
      {TImageButtonStyle::pbsFlat, TImageButtonLayout::pbsImageAbove, 2, "Flat pressed"},
      {TImageButtonStyle::pbsFlat, TImageButtonLayout::pbsImageLeft, 0, "Flat at rest"},
  };
  for (int i = 0; i < 6; ++i) {
    // Lays out three columns 146 px apart and two rows 100 px apart. For example, i = 4 gives x
    // 596 and y 394.
    const int x = 450 + (i % 3) * 146, y = top + 24 + (i / 3) * 100;
    auto* button = new TImageButton(this);
    button->setGeometry(x, y, 130, 64);
    button->SetButtonStyle(samples[i].style);
    button->SetButtonLayout(samples[i].layout);
    button->SetCaption(QStringLiteral("Играть"));
    button->SetImageNormal(small);
    QPalette palette = button->palette();
    // Only the pbsDefault buttons get black text. The flat ones keep the light text colour their
    // palette inherits from the gallery.
    if (samples[i].style == TImageButtonStyle::pbsDefault) {
      palette.setColor(QPalette::WindowText, Qt::black);
    }
    button->setPalette(palette);
    if (samples[i].state >= 1) SendEnter(button);
    if (samples[i].state == 2) SendPress(button);
    if (samples[i].state == 3) button->setEnabled(false);
    Label(QString::fromUtf8(samples[i].name), x, y + 68, 140);
  }
}

void Gallery::AddShape() {
  const int top = 440;
  Label(QStringLiteral("TShapedForm: skin picture and the window shape cut from it"), 16, top, 500);
  const QImage skin = SkinPicture(200, 130);
  auto* picture = new QLabel(this);
  picture->setPixmap(QPixmap::fromImage(skin));
  picture->setGeometry(16, top + 24, 200, 130);
  auto* preview = new ShapePreview(this, skin);
  preview->move(240, top + 24);
  // The label counts the runs ShapeRuns returns for this picture.
  Label(QStringLiteral("%1 runs").arg(ShapeRuns(skin, {}).size()), 240, top + 160, 200);
}

// The window is parented to the gallery but is its own top-level window. It deletes itself on
// close and opens 20 px right of the gallery's right edge and 40 px below its top.
void Gallery::ShowShapedWindow() {
  auto* window = new QWidget(this, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(
      QStringLiteral("Shaped window: drag it by the black strip; right-click closes"));
  window->resize(200, 130);
  auto* shape = new TShapedForm(window);
  shape->SetPicture(SkinPicture(200, 130));
  shape->SetAlwaysMove(false);  // only the black caption strip drags the window
  // The lambda captures the window pointer, so a right-click anywhere on the shape closes it, and
  // WA_DeleteOnClose then frees it.
  shape->OnMouseDown = [window](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    if (button == Qt::RightButton) window->close();
  };
  // Called after the picture and the callback are in place.
  shape->SetActive(true);
  window->move(pos() + QPoint(width() + 20, 40));
  window->show();
}

}  // namespace rivu::gallery
