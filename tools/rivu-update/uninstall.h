#pragma once
// rivu-update --uninstall INSTALL_DIR: removes a Tessary II installation and what the launcher
// made for it, after saying what that is.
//
// What goes: the installation folder (only one that holds the game's marker file
// "system/zv.bin", never the home folder or a folder above it); the per-user menu entry and its
// icons when the entry starts that installation; the installation's own wine prefix (below
// ${XDG_DATA_HOME:-~/.local/share}/rivu/wine; a WINEPREFIX of the player's is never touched);
// and, when the settings record that installation, the settings file and the launcher's logs.
// The settings of another recorded installation, the trusted keys file and the packaged
// launcher stay.
#include <string>
#include <vector>

namespace rivu {

struct Removal {
  std::string what;  // "the game", "the menu entry", ...
  std::string path;
};

// What --uninstall removes for `installDir` (absolute, normalised), given the home folder
// `home` and the recorded installation folder `recorded` ("" when none). Empty, with `why`
// set, when `installDir` is no installation to remove.
std::vector<Removal> UninstallList(const std::string& installDir, const std::string& home,
                                   const std::string& recorded, std::string& why);

// Prints the list, asks on a terminal unless `yes` (without a terminal `yes` is required), then
// removes each item. The exit code: 0 all removed, 1 refused or failed, 2 not confirmed.
int Uninstall(const std::string& installDir, bool yes);

}  // namespace rivu
