#pragma once
// What the window's progress area shows for the job record's progress fields.
#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace rivu {

// "Проверка файла:  " followed by the file-name part of `currentFile` (the text after the last
// "\", "/" or ":"), or "Загрузка файла" when that part is empty after trimming.
WideString ProgressStatusText(std::u16string_view currentFile);

// The integer nearest to `percent`, a half going to the even neighbour (98.5 -> 98,
// 99.5 -> 100). NaN gives 0; values beyond the int32 range (infinities too) are held at its
// ends.
std::int32_t BarPosition(float percent);

}  // namespace rivu
