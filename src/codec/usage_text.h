#pragma once
// The usage text of the front-end's commands.
#include <string>

namespace rivu {

std::string LzmaUsageText();

}  // namespace rivu
