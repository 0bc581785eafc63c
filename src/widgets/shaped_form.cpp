/*
 * Paints a picture and, while active, shapes the form it lies on. Applying makes the form
 * frameless and masks it to the picture's non-key pixels, shifted by the control's position within
 * the form. Removing clears the mask and restores the frame state recorded at the last apply. Left
 * presses on the picture, or on controls given to DragBy (through the event filter), start a move.
 * The move first uses mover_; when that refuses, the form follows the pointer by grabOffset_ until
 * the left button is released.
 */
#include "widgets/shaped_form.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "platform/error.h"
#include "widgets/shape_region.h"

namespace rivu {
namespace {

bool IsFrameless(const QWidget& form) {
  return form.windowFlags().testFlag(Qt::FramelessWindowHint);
}

void SetFrameless(QWidget& form, bool frameless) {
  if (IsFrameless(form) == frameless) return;
  const bool visible = form.isVisible();
  form.setWindowFlag(Qt::FramelessWindowHint, frameless);
  if (visible) form.show();  // changing the flags of a shown window hides it
}

}  // namespace

TShapedForm::TShapedForm(QWidget* parent) : QWidget(parent) {
  if (parent == nullptr) throw Error("Invalid class typecast: TShapedForm needs a form");
  // The shaped form is the parent's top-level window, not necessarily the parent itself.
  ownerForm_ = parent->window();
  savedFrameless_ = IsFrameless(*ownerForm_);
  // This size stays until a picture arrives while AutoSize is on.
  resize(105, 105);
}

void TShapedForm::SetActive(bool value) {
  active_ = value;
  if (value) {
    ApplyShape();
  } else {
    RemoveShape();
  }
}

void TShapedForm::SetPicture(const QImage& picture) {
  picture_ = picture;
  if (autoSize_ && !picture_.isNull()) resize(picture_.size());
  update();
}

void TShapedForm::SetAutoSize(bool value) {
  autoSize_ = value;
  if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

QPoint TShapedForm::OffsetInForm() const {
  // The control's position plus that of every container between it and the form.
  QPoint offset;
  // The walk stops at the owner form or at any window, so only containers inside the form add
  // their positions.
  for (const QWidget* w = this; w != nullptr && w != ownerForm_ && !w->isWindow();
       w = w->parentWidget()) {
    offset += w->pos();
  }
  return offset;
}

void TShapedForm::ApplyShape() {
  // The frame state is recorded on each apply, before the form is made frameless, and RemoveShape
  // restores this value.
  savedFrameless_ = IsFrameless(*ownerForm_);
  // Without a picture nothing is cut and the frame is left unchanged.
  if (picture_.isNull()) return;
  SetFrameless(*ownerForm_, true);  // window coordinates now equal client coordinates
  const QRegion region = ShapeRegion(picture_, OffsetInForm());
  if (region.isEmpty()) {
    ownerForm_->clearMask();  // no run: the window stays whole and rectangular
  } else {
    ownerForm_->setMask(region);
  }
  ownerForm_->update();
}

void TShapedForm::RemoveShape() {
  ownerForm_->clearMask();  // the whole rectangle of the form
  SetFrameless(*ownerForm_, savedFrameless_);
  ownerForm_->update();
}

bool TShapedForm::IsCaptionPixel(QPoint controlPos) const {
  // Points outside the picture are never caption, so presses there start no move unless AlwaysMove
  // is set.
  if (!picture_.valid(controlPos)) return false;  // outside the picture
  // Both colours pass through the same conversion, so they are compared in one form.
  return QColorToColor(QColor(picture_.pixel(controlPos))) ==
         QColorToColor(ColorToQColor(captionColor_));
}

void TShapedForm::mousePressEvent(QMouseEvent* event) {
  // The OnMouseDown handler may destroy this control; the guard then turns null and the move is
  // skipped.
  const QPointer<TShapedForm> alive(this);
  const QPoint pos = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
  if (!alive) return;
  if (event->button() != Qt::LeftButton || !active_) return;
  // With AlwaysMove any left press on the picture starts a move; otherwise only a press on a
  // caption-coloured pixel does.
  if (!(alwaysMove_ || IsCaptionPixel(pos))) return;
  StartMove(event->globalPosition().toPoint());
}

void TShapedForm::StartMove(QPoint global) {
  if (!mover_->StartSystemMove(*ownerForm_)) {
    manualMove_ = true;
    // The offset keeps the pointer's distance from the form's top-left. For example, pointer
    // (500,300) and form (400,250) give (100,50); a pointer at (520,310) then moves the form to
    // (420,260).
    grabOffset_ = global - ownerForm_->pos();
  }
}

void TShapedForm::FollowPointer(QPoint global, Qt::MouseButtons buttons) {
  // The form follows only while the left button is still held.
  if (manualMove_ && (buttons & Qt::LeftButton)) ownerForm_->move(global - grabOffset_);
}

void TShapedForm::mouseMoveEvent(QMouseEvent* event) {
  FollowPointer(event->globalPosition().toPoint(), event->buttons());
}

void TShapedForm::DragBy(QWidget* control) {
  if (control) control->installEventFilter(this);
}

bool TShapedForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Returning false leaves the press to the watched control when it is not a left press or the
      // shape is off.
      if (mouse->button() != Qt::LeftButton || !active_) return false;
      StartMove(mouse->globalPosition().toPoint());
      // The left press is consumed, so the watched control does not see it.
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Moves pass through to the control unless a manual move is running.
      if (!manualMove_) return false;
      FollowPointer(mouse->globalPosition().toPoint(), mouse->buttons());
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && manualMove_) {
        manualMove_ = false;
        return true;
      }
      return false;
    default:
      // Other events, such as tooltip requests, go on to the watched control.
      return QWidget::eventFilter(watched, event);
  }
}

void TShapedForm::mouseReleaseEvent(QMouseEvent* event) {
  // This ends only the manual move; a move by the window system ends on its own.
  if (event->button() == Qt::LeftButton) manualMove_ = false;
}

void TShapedForm::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), picture_);  // at the control's top-left, as the shape
}

}  // namespace rivu
