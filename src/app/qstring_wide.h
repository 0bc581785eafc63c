#pragma once
// A Qt string as the launcher's own wide string.
#include <QString>

#include "platform/text.h"

namespace rivu {

// The UTF-16 code units of `text`, unchanged (a lone surrogate stays as it is).
WideString WideFromQString(const QString& text);

}  // namespace rivu
