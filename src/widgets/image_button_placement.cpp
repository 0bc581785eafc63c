/*
 * Computes where an image button draws its picture and caption. Both start centred in the button.
 * The layout then stacks them vertically or places them side by side, and a pressed button shifts
 * them by 2 pixels.
 */
#include "widgets/image_button_placement.h"

namespace rivu {
namespace {

// Integer halving toward zero (the values may be negative when the image exceeds the button).
int Half(int value) {
  return value / 2;
}

}  // namespace

ButtonPlacement PlaceImageAndCaption(QSize button, QSize image, QSize text, bool hasCaption,
                                     TImageButtonLayout layout, bool pressed) {
  const int w = button.width(), h = button.height();
  const int iw = image.width();
  const int ih = image.height() + (hasCaption ? 4 : 0);
  const int tw = hasCaption ? text.width() : 0;
  const int th = hasCaption ? text.height() : 0;
  const int p = pressed ? 2 : 0;

  // The pressed shift is added here to the left positions; the left and right layouts overwrite
  // both, so for those layouts the shift is only the vertical one added on return.
  int imageLeft = Half(w - iw) + p;
  int captionLeft = Half(w - tw) + p;
  int captionTop = Half(h - th);
  int imageTop = Half(h - ih);
  switch (layout) {
    case TImageButtonLayout::pbsImageAbove:
      // Image and caption share the vertical space. For example, with h=40, ih=16+4=20 and th=12,
      // imageTop=(40-20-12)/2=4 and captionTop=24.
      imageTop = Half(h - ih - th);
      captionTop = imageTop + ih;
      break;
    case TImageButtonLayout::pbsImageBellow:
      captionTop = Half(h - ih - th);
      imageTop = captionTop + th;
      break;
    case TImageButtonLayout::pbsImageLeft:
      imageLeft = Half(w - iw - tw);
      // A 5-pixel gap separates image and caption when they sit side by side.
      captionLeft = imageLeft + iw + 5;
      break;
    case TImageButtonLayout::pbsImageRight:
      captionLeft = Half(w - iw - tw);
      imageLeft = captionLeft + tw + 5;
      break;
  }
  return {QPoint(imageLeft, imageTop + p), QPoint(captionLeft, captionTop + p)};
}

}  // namespace rivu
