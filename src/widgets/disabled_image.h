#pragma once
// The faded picture a button shows while disabled.
#include "widgets/alpha_image.h"

namespace rivu {

// A copy of `normal` at a third of its opacity: every pixel's alpha a becomes a div 3, so an
// opaque picture becomes alpha 85 everywhere. A picture without an alpha channel gains one
// (grey becomes grey with alpha, colour becomes colour with alpha). An indexed picture is not
// faded: it stays as it is and is marked as carrying a transparency table.
//
// Pixels that the normal picture leaves out (alpha 0, also through a transparency chunk) stay
// left out: the disabled look never shows a part of the picture that the normal look hides.
TAlphaImage DeriveDisabledImage(const TAlphaImage& normal);

}  // namespace rivu
