#include "widgets/color.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <optional>

namespace rivu {
namespace {

// The classic Windows defaults of the system colours, by COLOR_ index.
constexpr std::array<TColor, 31> kClassicSystemColors = {
    RGBColor(212, 208, 200),  // 0 scroll bar
    RGBColor(58, 110, 165),   // 1 background
    RGBColor(10, 36, 106),    // 2 active caption
    RGBColor(128, 128, 128),  // 3 inactive caption
    RGBColor(212, 208, 200),  // 4 menu
    RGBColor(255, 255, 255),  // 5 window
    RGBColor(0, 0, 0),        // 6 window frame
    RGBColor(0, 0, 0),        // 7 menu text
    RGBColor(0, 0, 0),        // 8 window text
    RGBColor(255, 255, 255),  // 9 caption text
    RGBColor(212, 208, 200),  // 10 active border
    RGBColor(212, 208, 200),  // 11 inactive border
    RGBColor(128, 128, 128),  // 12 application workspace
    RGBColor(10, 36, 106),    // 13 highlight
    RGBColor(255, 255, 255),  // 14 highlight text
    RGBColor(212, 208, 200),  // 15 button face
    RGBColor(128, 128, 128),  // 16 button shadow
    RGBColor(128, 128, 128),  // 17 grey text
    RGBColor(0, 0, 0),        // 18 button text
    RGBColor(212, 208, 200),  // 19 inactive caption text
    RGBColor(255, 255, 255),  // 20 button highlight
    RGBColor(64, 64, 64),     // 21 3-D dark shadow
    RGBColor(212, 208, 200),  // 22 3-D light
    RGBColor(0, 0, 0),        // 23 tooltip text
    RGBColor(255, 255, 225),  // 24 tooltip background
    RGBColor(181, 181, 181),  // 25 (unused index)
    RGBColor(0, 0, 128),      // 26 hot light
    RGBColor(166, 202, 240),  // 27 gradient active caption
    RGBColor(192, 192, 192),  // 28 gradient inactive caption
    RGBColor(49, 106, 197),   // 29 menu highlight
    RGBColor(236, 233, 216),  // 30 menu bar
};

QColor FromRgbValue(TColor value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

std::optional<QColor> FromPalette(unsigned index) {
  if (qGuiApp == nullptr) return std::nullopt;
  const QPalette palette = QGuiApplication::palette();
  switch (index) {
    case 5:
      return palette.color(QPalette::Active, QPalette::Base);
    case 8:
      return palette.color(QPalette::Active, QPalette::WindowText);
    case 13:
      return palette.color(QPalette::Active, QPalette::Highlight);
    case 14:
      return palette.color(QPalette::Active, QPalette::HighlightedText);
    case 15:
      return palette.color(QPalette::Active, QPalette::Button);
    case 16:
      return palette.color(QPalette::Active, QPalette::Dark);
    case 17:
      return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:
      return palette.color(QPalette::Active, QPalette::ButtonText);
    case 20:
      return palette.color(QPalette::Active, QPalette::Light);
    case 21:
      return palette.color(QPalette::Active, QPalette::Shadow);
    case 22:
      return palette.color(QPalette::Active, QPalette::Midlight);
    case 23:
      return palette.color(QPalette::Active, QPalette::ToolTipText);
    case 24:
      return palette.color(QPalette::Active, QPalette::ToolTipBase);
    default:
      return std::nullopt;
  }
}

}  // namespace

QColor ColorToQColor(TColor color) {
  if ((color & 0xFF000000) == kSystemColorFlag && (color & 0x00FFFF00) == 0) {
    const unsigned index = color & 0xFF;
    if (auto fromPalette = FromPalette(index)) return *fromPalette;
    if (index < kClassicSystemColors.size()) return FromRgbValue(kClassicSystemColors[index]);
    return QColor(Qt::black);
  }
  return FromRgbValue(color & 0x00FFFFFF);
}

TColor QColorToColor(const QColor& color) {
  const QRgb rgb = color.rgb();
  return RGBColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

}  // namespace rivu
