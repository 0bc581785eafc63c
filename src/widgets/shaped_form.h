#pragma once
// TShapedForm: a picture control that cuts its top-level window (the form it was created on) to
// the shape of its picture, and lets the user drag the borderless window by the picture.
//
// Every pixel of the picture whose colour differs from the colour of its top-left pixel belongs
// to the window; every other pixel, and everything of the form outside the picture, is cut
// away. The shape is computed when Active is assigned true and kept as it is until Active is
// assigned again (it does not follow later changes of the picture, the control or the form).
#include <QImage>
#include <QWidget>

#include "widgets/alpha_image.h"
#include "widgets/color.h"
#include "widgets/events.h"
#include "widgets/window_mover.h"

namespace rivu {

class TShapedForm : public QWidget {
  Q_OBJECT

 public:
  // `parent` lies on the form that is to be shaped (or is that form). Throws Error when
  // `parent` is null: the control needs a form.
  explicit TShapedForm(QWidget* parent);

  // Assigning true applies the shape from the current picture (also when Active was already
  // true); assigning false removes it.
  bool Active() const { return active_; }
  void SetActive(bool value);
  // Pixels of exactly this colour act as the window's caption; read at each mouse press.
  TColor CaptionColor() const { return captionColor_; }
  void SetCaptionColor(TColor value) { captionColor_ = value; }
  // The whole picture acts as the window's caption.
  bool AlwaysMove() const { return alwaysMove_; }
  void SetAlwaysMove(bool value) { alwaysMove_ = value; }

  // The picture; its pixels count by red, green and blue.
  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  void SetPicture(const TAlphaImage& picture) { SetPicture(picture.Pixels()); }
  // With AutoSize (the default) the control takes the picture's size.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);

  QWidget* OwnerForm() const { return ownerForm_; }
  // Replaces the window system's move (tests record the request instead); null restores it.
  void SetWindowMover(WindowMover* mover) { mover_ = mover ? mover : &systemMover_; }

  TMouseEvent OnMouseDown;

  // Lets `control`, a control lying over the picture that does not use the mouse itself (a
  // label, a bar, a frame), move the window as the picture does: a left press on it starts the
  // move. The control's own tooltip still shows.
  void DragBy(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyShape();
  void RemoveShape();
  // The control's top-left in the form's coordinates.
  QPoint OffsetInForm() const;
  bool IsCaptionPixel(QPoint controlPos) const;
  // Starts moving the form with the pointer at `global` (screen coordinates).
  void StartMove(QPoint global);
  void FollowPointer(QPoint global, Qt::MouseButtons buttons);

  QWidget* ownerForm_ = nullptr;
  // Whether the form had no frame when it was last recorded (at creation and at each apply).
  bool savedFrameless_ = false;
  bool active_ = false;
  TColor captionColor_ = clBlack;
  bool alwaysMove_ = true;
  QImage picture_;
  bool autoSize_ = true;
  SystemWindowMover systemMover_;
  WindowMover* mover_ = &systemMover_;
  // Fallback when the window system has no move loop: the form follows the pointer.
  bool manualMove_ = false;
  QPoint grabOffset_;
};

}  // namespace rivu
