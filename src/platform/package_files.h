#pragma once
// Whether a program is a file that a Debian package put on the system, as the package
// manager's own list of the package's files says ("dpkg-query --listfiles PACKAGE"). A launcher
// installed by its package is the package manager's to replace; a copy the player put anywhere
// else (below /opt or /usr as much as below the home folder) is the player's own.
#include <string_view>

namespace rivu {

// The package the launcher ships in (packaging/CMakeLists.txt, CPACK_PACKAGE_NAME).
inline constexpr char kLauncherPackage[] = "rivu";
// The list of the package's files comes from the package manager (dpkg-query on PATH; no
// dpkg, or the package not installed: an empty list).
inline constexpr char kAskPackageManager[] = "";

// True when a path in the launcher package's file list names the file `programPath` names: the
// same device and inode, so that a path through a linked folder (/bin for /usr/bin) counts.
// `fileList`: kAskPackageManager, or a file that holds such a list, one path a line (for
// tests). False when the program cannot be looked up or no line names it.
bool InstalledByPackage(std::string_view programPath,
                        std::string_view fileList = kAskPackageManager);

}  // namespace rivu
