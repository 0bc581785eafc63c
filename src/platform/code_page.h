#pragma once
// Conversion of wide text to the narrow text of a Windows code page.
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace rivu {

// The ANSI (0) and OEM (1) code pages are UTF-8 on this platform, as is 65001. Other Windows
// code page numbers (1251, 866, 1252, ...) convert through iconv as Windows converts them:
// a character the code page cannot hold becomes "?". Unknown numbers give "".
// The result ends before the first NUL; empty input or any failure gives "".
std::string WideToCodePage(std::u16string_view text, uint16_t codePage);

}  // namespace rivu
