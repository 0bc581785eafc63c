#pragma once
// rivu-patch's --help text. Its manual page is made from it (help2man), so it follows the
// layout help2man reads: "Usage:" lines, the description, then blocks of indented entries
// under "Commands:", "Options:" and "Exit status:".
#include <string_view>

namespace rivu::patch {

std::string_view HelpText();

}  // namespace rivu::patch
