/*
 * Starts the platform move through the widget's QWindow, returning false without a handle or
 * support.
 */
#include "widgets/window_mover.h"

#include <QWidget>
#include <QWindow>

namespace rivu {

bool SystemWindowMover::StartSystemMove(QWidget& window) {
  QWindow* handle = window.windowHandle();
  return handle != nullptr && handle->startSystemMove();
}

}  // namespace rivu
