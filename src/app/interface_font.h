#pragma once
// The window's font, shipped in the resources.
//
// PT Sans (ParaType, free licence in resources/fonts/PTSans-LICENSE.txt) was made for Russian:
// its Cyrillic is native, not an afterthought, and it is narrow. At the layout's 13-pixel
// status size "Будет скачена и установлена последняя версия игры(~4гб)" takes about 330 pixels
// and ends well before the panel's divider, where DejaVu Sans (the fallback for the layout's
// "Tahoma" and "MS Sans Serif", which this system does not have) took about 415. Open Sans and
// Noto Sans are wider still, so PT Sans keeps the layout's sizes.
#include <QFont>
#include <QString>

namespace rivu {

// Makes the shipped font known to the application (once) and returns its family, "PT Sans".
QString InterfaceFontFamily();

// The interface font at a size in pixels.
QFont InterfaceFont(int pixels);

}  // namespace rivu
