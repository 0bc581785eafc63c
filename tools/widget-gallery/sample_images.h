#pragma once
// Button and skin pictures drawn on the spot and passed through PNG, so the gallery needs no
// files of its own.
#include <QColor>
#include <QImage>

#include "widgets/alpha_image.h"

namespace rivu::gallery {

// A round button face with a soft, partly transparent rim, as a colour+alpha PNG.
TAlphaImage RoundButton(int size, QColor face);
// The same face as an indexed-colour PNG (no alpha).
TAlphaImage IndexedButton(int size, QColor face);
// A small skin: a rounded plate with a black caption strip on pure green.
QImage SkinPicture(int width, int height);
// A 6 x 9 glyph for the picture bar; its bottom-left pixel is the transparent colour.
QImage BarGlyph();

}  // namespace rivu::gallery
