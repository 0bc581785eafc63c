#pragma once
// Fitting a status text into the room left of the panel's divider.
#include <QFontMetrics>
#include <QString>

namespace rivu {

// The panel's divider: no status text may reach this column of the window.
inline constexpr int kStatusRightLimit = 532;

// `prefix` + `name` when that fits in `width` pixels of `metrics`; otherwise the prefix kept
// and the name shortened in the middle ("Очень длинное …(версия 2).map"), the whole text
// within `width`.
QString FittedStatusText(const QString& prefix, const QString& name, const QFontMetrics& metrics,
                         int width);

}  // namespace rivu
