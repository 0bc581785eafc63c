#pragma once
// The skin's colours, fonts and small drawing helpers, shared by its pictures.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QString>

namespace skin {

// The cut-away colour: the window keeps every pixel of another colour.
inline const QColor kKey(0, 255, 0);

inline const QColor kNight(11, 16, 34);
inline const QColor kSteelDark(24, 28, 44);
inline const QColor kSteel(46, 52, 76);
inline const QColor kGoldLight(246, 221, 150);
inline const QColor kGold(201, 164, 92);
inline const QColor kGoldDark(110, 80, 34);
inline const QColor kInk(42, 26, 6);
inline const QColor kParchmentLight(241, 234, 214);
inline const QColor kParchment(216, 203, 168);

// A font of the system's DejaVu family at a pixel size.
QFont PixelFont(const QString& family, int pixels, bool bold);

// A rectangle with its corners cut off at 45 degrees.
QPainterPath ChamferedRect(const QRectF& rect, qreal chamfer);

// A transparent ARGB picture of the given size.
QImage TransparentImage(int width, int height);

}  // namespace skin
