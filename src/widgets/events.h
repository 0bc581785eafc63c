#pragma once
// Event callbacks of the skin components; the first argument is always the sender.
#include <QObject>
#include <functional>

namespace rivu {

using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button,
                                       Qt::KeyboardModifiers shift, int x, int y)>;
using TMouseMoveEvent =
    std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)>;

}  // namespace rivu
