#pragma once
// rivu-update's --help text. Its manual page is made from it (help2man), so it follows the
// layout help2man reads: a "Usage:" line, the description, then "Options:", "Environment:",
// "Files:" and "Exit status:" blocks of indented entries.
#include <string_view>

namespace rivu {

std::string_view RivuUpdateHelp();

}  // namespace rivu
