#pragma once
// The skin's pictures, compiled into the program as Qt resources: picture number N (the skin
// is 1, the buttons 2 to 10 and 102 to 104) is ":/rcdata/N.png"; the pictures of the declared
// controls (the close cross, the folder glyph) lie below ":/layout/".
#include <QString>

#include "widgets/alpha_image.h"

namespace rivu {

// Registers the compiled-in resources with Qt (needed once, as they live in a static library).
void InitSkinResources();

QString RcDataPath(int id);
// The picture number `id`; throws Error when it is missing or not a valid PNG.
TAlphaImage LoadRcData(int id);

}  // namespace rivu
