#pragma once
// Colours as 32-bit values: 0x00BBGGRR for an RGB colour (red in the low byte) and 0xFF0000nn
// for the system colour with index nn (the classic COLOR_ numbering).
#include <QColor>
#include <cstdint>

namespace rivu {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;

inline constexpr TColor kSystemColorFlag = 0xFF000000;
inline constexpr TColor clWindow = kSystemColorFlag | 5;
inline constexpr TColor clWindowText = kSystemColorFlag | 8;
inline constexpr TColor clHighlight = kSystemColorFlag | 13;
inline constexpr TColor clHighlightText = kSystemColorFlag | 14;
inline constexpr TColor clBtnFace = kSystemColorFlag | 15;
inline constexpr TColor clBtnShadow = kSystemColorFlag | 16;
inline constexpr TColor clGrayText = kSystemColorFlag | 17;
inline constexpr TColor clBtnText = kSystemColorFlag | 18;
inline constexpr TColor clBtnHighlight = kSystemColorFlag | 20;
inline constexpr TColor cl3DDkShadow = kSystemColorFlag | 21;
inline constexpr TColor cl3DLight = kSystemColorFlag | 22;

// Builds an RGB colour value from its channels.
constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// The QColor of a colour value. System colours follow the application's palette where it has
// a matching role (button face, shadow, highlight, grey text, window text, ...), and the
// classic Windows defaults for the other indexes. Any other value with a non-zero high byte is
// taken as its low three bytes.
QColor ColorToQColor(TColor color);

// The colour value (0x00BBGGRR) of a QColor's red, green and blue; alpha is dropped.
TColor QColorToColor(const QColor& color);

}  // namespace rivu
