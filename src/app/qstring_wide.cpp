/*
 * Copies a QString's UTF-16 code units into a WideString without conversion.
 */
#include "app/qstring_wide.h"

namespace rivu {

WideString WideFromQString(const QString& text) {
  return WideString(reinterpret_cast<const char16_t*>(text.utf16()),
                    static_cast<size_t>(text.size()));
}

}  // namespace rivu
