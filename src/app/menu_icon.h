#pragma once
// The launcher's icon for the menu entry of a launcher that copied itself into an
// installation: the program carries the icon in every size the package installs, and writes
// them into the user's part of the hicolor icon theme, where no package puts them.
#include <string>
#include <string_view>

namespace rivu {

// Writes the icon's sizes to UserIconPath(`home`, size) (state/menu_entry.h), each file
// replaced whole, and returns the path of the largest, which the menu entry names. Throws
// Error with the reason.
std::string WriteMenuIcons(std::string_view home);

}  // namespace rivu
