#pragma once
// The colours of the status line and the reason line, chosen for the light panel of the skin
// behind them (#EFE8D3 darkening to #D9CCAA): each reads at a contrast of at least 4.5:1 on
// all of it, and a failure has a colour of its own, so that it never looks like a success.
#include "widgets/color.h"

namespace rivu {

// The panel of the skin that the status lines lie on: a gradient from this colour at its top
// to the darker one at its bottom.
inline constexpr TColor kStatusPanelColor = RGBColor(0xEF, 0xE8, 0xD3);
inline constexpr TColor kStatusPanelBottomColor = RGBColor(0xD9, 0xCC, 0xAA);
// Ordinary progress and the install page's "will be updated": a dark warm grey.
inline constexpr TColor kStatusTextColor = RGBColor(0x4A, 0x45, 0x3C);
// The install page's "will be downloaded" (red in the layout, darkened to be readable).
inline constexpr TColor kStatusAttentionColor = RGBColor(0x98, 0x28, 0x00);
// A finished pass.
inline constexpr TColor kStatusSuccessColor = RGBColor(0x1C, 0x58, 0x1C);
// A failed pass or a failed start of the game, and the reason under it.
inline constexpr TColor kStatusFailureColor = RGBColor(0xA0, 0x14, 0x1E);

}  // namespace rivu
