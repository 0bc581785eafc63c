/*
 * Implements an image button that picks its normal, pressed, hover or disabled picture for the
 * current state and paints it with an optional frame, caption and focus ring. Mouse and key events
 * drive buttonState_, leftPressed_, mouseOver_ and pointerInside_. A left press released inside
 * the button, or Space or Enter, runs Click. After OnClick, OnMouseEnter or OnMouseExit, a
 * QPointer checks that the button still exists before state is touched.
 */
#include "widgets/image_button.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "widgets/color.h"
#include "widgets/disabled_image.h"
#include "widgets/edge.h"
#include "widgets/focus_ring.h"

namespace rivu {
namespace {

// The focus frame: 2 pixels wide, inside the picture's outermost 2 pixels (its outline).
constexpr int kFocusRingInset = 2;
constexpr int kFocusRingWidth = 2;

}  // namespace

TImageButton::TImageButton(QWidget* parent) : QWidget(parent) {
  resize(23, 23);
  // Mouse tracking delivers moves while no button is held, which mouseMoveEvent uses to set the
  // hover state.
  setMouseTracking(true);
  // Tab focus only: a click does not take focus, so the focus ring appears only after keyboard
  // navigation.
  setFocusPolicy(Qt::TabFocus);
  if (!isEnabled()) buttonState_ = TImageButtonState::Disabled;
}

void TImageButton::SetButtonLayout(TImageButtonLayout layout) {
  buttonLayout_ = layout;
  repaint();
}

void TImageButton::SetButtonStyle(TImageButtonStyle style) {
  buttonStyle_ = style;
  repaint();
}

void TImageButton::SetCaption(const QString& caption) {
  caption_ = caption;
  repaint();
}

void TImageButton::SetImageNormal(const TAlphaImage& image) {
  imageNormal_ = image;
  // The disabled picture is derived again so that it follows the new normal one.
  imageDisabled_ = DeriveDisabledImage(imageNormal_);
  repaint();
}

void TImageButton::SetImageDown(const TAlphaImage& image) {
  imageDown_ = image;
  repaint();
}

void TImageButton::SetImageOver(const TAlphaImage& image) {
  imageOver_ = image;
  repaint();
}

const TAlphaImage& TImageButton::ChosenImage() const {
  // The order of priority is the pressed picture, then the hover picture while enabled, then the
  // disabled one, then the normal one; an empty picture passes on to the next.
  if (LooksPressed() && !imageDown_.Empty()) return imageDown_;
  if (mouseOver_ && !imageOver_.Empty() && isEnabled()) return imageOver_;
  if (buttonState_ == TImageButtonState::Disabled && !imageDisabled_.Empty()) {
    return imageDisabled_;
  }
  return imageNormal_;
}

ButtonPlacement TImageButton::CurrentPlacement() const {
  const TAlphaImage& image = ChosenImage();
  const bool hasCaption = !caption_.isEmpty();
  QSize text;
  if (hasCaption) {
    const QFontMetrics metrics(font());
    text = QSize(metrics.horizontalAdvance(caption_), metrics.height());
  }
  return PlaceImageAndCaption(size(), QSize(image.Width(), image.Height()), text, hasCaption,
                              buttonLayout_, LooksPressed());
}

void TImageButton::PressLeft() {
  leftPressed_ = true;
  // leftPressed_ records the press in any state, but only a button at rest turns Down, so a
  // Disabled button keeps its look.
  if (buttonState_ == TImageButtonState::Normal) {
    buttonState_ = TImageButtonState::Down;
    update();
  }
}

void TImageButton::Click() {
  if (buttonState_ == TImageButtonState::Down) {
    buttonState_ = TImageButtonState::Normal;
    repaint();  // drawn at rest again before OnClick runs
  }
  // A keyboard click arrives here in the Normal state, so only a mouse click has a Down state to
  // undo.
  if (OnClick) OnClick(this);
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PressLeft();
  const QPoint pos = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click: a press without a click of its own.
  if (event->button() == Qt::LeftButton) {
    // Qt sends press, release, double-click, release. The double click does not set leftPressed_,
    // so the release that follows only resets the Down look and runs no Click.
    if (buttonState_ == TImageButtonState::Normal) {
      buttonState_ = TImageButtonState::Down;
      update();
    }
    if (OnDblClick) OnDblClick(this);
  }
  const QPoint pos = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPointer<TImageButton> alive(this);
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // A click needs the press to have started on this button and the release to land inside it;
    // releasing outside cancels the click.
    const bool click = leftPressed_ && rect().contains(pos);
    leftPressed_ = false;
    if (click) {
      Click();
      if (!alive) return;  // OnClick may have destroyed the button
    }
    // Resets the pressed look when no click ran, e.g. after a release outside or after the second
    // release of a double click.
    if (buttonState_ == TImageButtonState::Down) {
      buttonState_ = TImageButtonState::Normal;
      update();
    }
  }
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TImageButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const bool inside = rect().contains(pos);
  // While the left button is held the button keeps the pointer; crossing its border then is
  // reported here rather than by enter and leave events.
  if (leftPressed_) {
    if (inside) {
      PointerEntered();
    } else {
      PointerLeft();
    }
  }
  // Catches hover that the enter path missed. If the pointer entered while the button was
  // disabled, pointerInside_ was set without mouseOver_; the first move after enabling sets
  // mouseOver_, though without OnMouseEnter.
  if (inside && !mouseOver_ && buttonState_ != TImageButtonState::Down) {
    mouseOver_ = true;
    update();
  }
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
}

void TImageButton::enterEvent(QEnterEvent*) {
  PointerEntered();
}

void TImageButton::leaveEvent(QEvent*) {
  PointerLeft();
}

void TImageButton::PointerEntered() {
  // Enter events and moves while pressed can both report the same crossing; pointerInside_ lets
  // only the first one through.
  if (pointerInside_) return;
  pointerInside_ = true;
  // pointerInside_ is kept current even while disabled, so that later enter and leave reports stay
  // paired.
  if (!isEnabled()) return;
  const QPointer<TImageButton> alive(this);
  if (OnMouseEnter) OnMouseEnter(this);
  if (!alive) return;
  mouseOver_ = true;
  update();
}

void TImageButton::PointerLeft() {
  if (!pointerInside_) return;
  pointerInside_ = false;
  if (!isEnabled()) return;
  const QPointer<TImageButton> alive(this);
  if (OnMouseExit) OnMouseExit(this);
  if (!alive) return;
  mouseOver_ = false;
  update();
}

void TImageButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    if (!isEnabled()) {
      // The disabled picture is derived again from the current normal one. Dropping leftPressed_
      // stops a release after re-enabling from counting as a click.
      imageDisabled_ = DeriveDisabledImage(imageNormal_);
      buttonState_ = TImageButtonState::Disabled;
      leftPressed_ = false;
    } else {
      buttonState_ = TImageButtonState::Normal;
    }
    update();
  }
  QWidget::changeEvent(event);
}

void TImageButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
  // The keypad modifier is removed so that the keypad's Enter counts like the main Enter key.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (!press || modifiers != Qt::NoModifier) {
    QWidget::keyPressEvent(event);  // ignored: the window's own keys reach the window
    return;
  }
  event->accept();
  // Auto-repeats are accepted but click nothing, so holding the key down clicks only once.
  if (!event->isAutoRepeat() && isEnabled()) Click();
}

void TImageButton::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void TImageButton::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void TImageButton::PaintFocus(QPainter& painter, const ButtonPlacement& placement) const {
  if (!hasFocus() || !isEnabled()) return;
  // The ring is built on each paint from the pixels of the picture the state selects, so it always
  // matches the picture shown.
  const QImage ring =
      FocusRing(ChosenImage().Pixels(), FocusRingColor(), kFocusRingInset, kFocusRingWidth);
  if (!ring.isNull()) painter.drawImage(placement.image, ring);
}

void TImageButton::PaintFrame(QPainter& painter, QRect& captionClip) const {
  const QRect client = rect();
  switch (buttonStyle_) {
    case TImageButtonStyle::pbsDefault: {
      painter.fillRect(client, ColorToQColor(clBtnFace));
      const QRect inner = client.adjusted(1, 1, -1, -1);
      if (LooksPressed()) {
        DrawEdge(painter, client, BDR_SUNKENOUTER, BF_RECT);
        DrawEdge(painter, inner, BDR_SUNKENINNER, BF_RECT);
      } else {
        DrawEdge(painter, client, BDR_RAISEDOUTER, BF_RECT);
        DrawEdge(painter, inner, BDR_RAISEDINNER, BF_RECT);
      }
      break;
    }
    case TImageButtonStyle::pbsFlat:
      // A disabled flat button draws no frame and keeps the whole client area as the caption clip.
      if (buttonState_ == TImageButtonState::Disabled) break;
      if (LooksPressed()) {
        DrawEdge(painter, client, BDR_SUNKENOUTER, BF_RECT);
      } else if (mouseOver_ || buttonState_ == TImageButtonState::Down) {
        DrawEdge(painter, client, BDR_RAISEDINNER, BF_RECT);
      }
      captionClip = client.adjusted(1, 1, -1, -1);
      break;
    case TImageButtonStyle::pbsNoFrame:
      break;
  }
}

void TImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  QRect captionClip = rect();
  PaintFrame(painter, captionClip);

  const ButtonPlacement placement = CurrentPlacement();
  ChosenImage().Draw(painter, placement.image.x(), placement.image.y());
  PaintFocus(painter, placement);

  if (!caption_.isEmpty()) {
    const QColor textColor = buttonState_ == TImageButtonState::Disabled
                                 ? ColorToQColor(clGrayText)
                                 : palette().color(QPalette::Active, QPalette::WindowText);
    painter.setClipRect(captionClip);
    painter.setPen(textColor);
    const QFontMetrics metrics(font());
    // placement.caption is the text's top-left corner, so the baseline sits one ascent below it.
    painter.drawText(placement.caption.x(), placement.caption.y() + metrics.ascent(), caption_);
  }
}

}  // namespace rivu
