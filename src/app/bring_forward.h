#pragma once
// Bringing the window of the launcher that already runs to the front.
#include "platform/desktop/desktop.h"

namespace rivu {

// Shows the window with the minimise/restore animation switched off for the duration of the
// call when it was on (and switched on again afterwards).
void showquietly(Desktop& desktop, WindowId window);

// Nothing for window 0; otherwise shows it quietly and brings it to the front.
void bringtofront(Desktop& desktop, WindowId window);

// Finds the top-level window titled "Rivu" (of any class), restores it and brings it to the
// front. Without such a window nothing happens.
void BringFirstLauncherForward(Desktop& desktop);

}  // namespace rivu
