#pragma once
// Whether a program is a file that a Debian package put on the system. dpkg keeps, for every
// installed package, the list of the paths it installed: "<info folder>/<package>.list", or
// "<package>:<architecture>.list" for a package installed for one of several architectures.
// A launcher installed by its package is the package manager's to replace; a copy the player
// put anywhere else (below /opt as much as below the home folder) is the player's own.
#include <string_view>

namespace rivu {

// Where dpkg keeps the file lists.
inline constexpr char kDpkgInfoFolder[] = "/var/lib/dpkg/info";
// The package the launcher ships in (packaging/CMakeLists.txt, CPACK_PACKAGE_NAME).
inline constexpr char kLauncherPackage[] = "rivu";

// True when a path in `package`'s file list below `infoFolder` names the file `programPath`
// names: the same device and inode, so that a path through a linked folder (/bin for /usr/bin)
// counts. False when the program or the list cannot be read, or no line names it.
bool InstalledByPackage(std::string_view programPath, std::string_view package = kLauncherPackage,
                        std::string_view infoFolder = kDpkgInfoFolder);

}  // namespace rivu
