#pragma once
// TImageButton: a push button drawn from PNG images with per-pixel alpha, so that it blends
// into the skin painted beneath it (it paints no background of its own). It shows ImageNormal
// at rest, ImageOver under the pointer, ImageDown while pressed and a faded copy of
// ImageNormal while disabled; it can add a caption and one of three frame styles.
#include <QString>
#include <QWidget>

#include "widgets/alpha_image.h"
#include "widgets/events.h"
#include "widgets/image_button_placement.h"

namespace rivu {

enum class TImageButtonStyle { pbsDefault, pbsFlat, pbsNoFrame };
enum class TImageButtonState { Normal, Down, Disabled };

class TImageButton : public QWidget {
  Q_OBJECT

 public:
  explicit TImageButton(QWidget* parent = nullptr);

  TImageButtonLayout ButtonLayout() const { return buttonLayout_; }
  void SetButtonLayout(TImageButtonLayout layout);
  TImageButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TImageButtonStyle style);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // The setters copy the picture and repaint; SetImageNormal also derives the disabled image.
  // The non-const accessors let a caller load a PNG straight into the button's own picture,
  // which neither derives the disabled image nor repaints (disabling the button derives it).
  const TAlphaImage& ImageNormal() const { return imageNormal_; }
  TAlphaImage& ImageNormal() { return imageNormal_; }
  void SetImageNormal(const TAlphaImage& image);
  const TAlphaImage& ImageDown() const { return imageDown_; }
  TAlphaImage& ImageDown() { return imageDown_; }
  void SetImageDown(const TAlphaImage& image);
  const TAlphaImage& ImageOver() const { return imageOver_; }
  TAlphaImage& ImageOver() { return imageOver_; }
  void SetImageOver(const TAlphaImage& image);
  const TAlphaImage& ImageDisabled() const { return imageDisabled_; }

  TImageButtonState ButtonState() const { return buttonState_; }
  bool MouseOver() const { return mouseOver_; }
  // Down and with the pointer above the button.
  bool LooksPressed() const { return buttonState_ == TImageButtonState::Down && mouseOver_; }
  // The picture a paint would draw now.
  const TAlphaImage& ChosenImage() const;
  // Where a paint would draw the chosen image and the caption now.
  ButtonPlacement CurrentPlacement() const;

  TMouseEvent OnMouseDown;
  TNotifyEvent OnClick;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseExit;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void PressLeft();
  void Click();
  void PointerEntered();
  void PointerLeft();
  void PaintFrame(QPainter& painter, QRect& captionClip) const;
  void PaintFocus(QPainter& painter, const ButtonPlacement& placement) const;

  TImageButtonLayout buttonLayout_ = TImageButtonLayout::pbsImageAbove;
  TImageButtonStyle buttonStyle_ = TImageButtonStyle::pbsDefault;
  QString caption_;
  TAlphaImage imageNormal_;
  TAlphaImage imageDown_;
  TAlphaImage imageOver_;
  TAlphaImage imageDisabled_;
  TImageButtonState buttonState_ = TImageButtonState::Normal;
  bool mouseOver_ = false;
  bool pointerInside_ = false;  // the pointer is inside (enter/leave are reported once each)
  bool leftPressed_ = false;    // a left press began on the button and was not released yet
};

}  // namespace rivu
