/*
 * Brings the running launcher's window forward: it is found by caption, restored, then shown with
 * the minimise animation briefly off and raised.
 */
#include "app/bring_forward.h"

#include "app/app_texts.h"

namespace rivu {

void showquietly(Desktop& desktop, WindowId window) {
  bool animated = desktop.MinimizeAnimation();
  // Switched back on only if it was on before, so a desktop with the animation off stays that way.
  if (animated) desktop.SetMinimizeAnimation(false);
  desktop.Show(window);
  if (animated) desktop.SetMinimizeAnimation(true);
}

void bringtofront(Desktop& desktop, WindowId window) {
  if (window == 0) return;
  showquietly(desktop, window);
  desktop.BringToFront(window);
}

void BringFirstLauncherForward(Desktop& desktop) {
  WindowId window = desktop.FindWindowByTitle(kMainWindowCaption);
  desktop.ShowRestore(window);
  bringtofront(desktop, window);
}

}  // namespace rivu
