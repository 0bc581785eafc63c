#pragma once
// Byte-to-character widening without a code page.
#include <string_view>

#include "platform/text.h"

namespace rivu {

// Each byte becomes the character with the same code, 0 to 255 (Latin-1 in effect). Unlike
// Widen, it does not decode UTF-8: a multi-byte character becomes several characters.
WideString widen(std::string_view narrow);

}  // namespace rivu
