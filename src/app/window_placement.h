#pragma once
// Where the main window opens on the screen.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace rivu {

// The window's place in the layout.
inline constexpr QPoint kLaidOutWindowPosition(266, 118);

// The top-left corner for a window of `size` on a screen whose available area (without panels
// and docks) is `available`: the laid-out place when the whole window fits there; otherwise
// centred in the available area; a window larger than the area keeps its top-left corner (the
// title and the close cross) inside it.
QPoint WindowPlacement(const QRect& available, const QSize& size);

}  // namespace rivu
