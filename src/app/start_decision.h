#pragma once
// Whether the launcher runs from, or belongs to, the installation folder recorded in the
// settings.
#include <string_view>

#include "platform/package_files.h"

namespace rivu {

// A = `storedPath` + "\" + the launcher's file name, B = `launcherPath` (the running
// launcher's full path). Both are trimmed (codes up to 32 at both ends), their separators made
// native ("\" -> "/"); true when they are equal, letter case included (Linux names are
// case-sensitive), or when their folders are one folder by device and inode (one of them
// reached through a symbolic link). Blanks at the end of `storedPath` stay inside A, before the
// separator, so they make the two differ. An empty `storedPath` never matches.
bool LauncherRunsFromFolder(std::u16string_view storedPath, std::u16string_view launcherPath);

// Whether the start goes straight to an update of `storedPath`: the launcher runs from that
// folder, or its package installed it (the package's file list names it; `packageFileList`
// says where that list comes from, platform/package_files.h: a package's launcher is every
// player's, and the installation it serves is the one recorded for this player). A launcher the
// player put anywhere else, below /opt or /usr too, is like one in a download folder. An empty
// `storedPath` never does: nothing is installed yet.
bool LauncherBelongsToFolder(std::u16string_view storedPath, std::u16string_view launcherPath,
                             std::string_view packageFileList = kAskPackageManager);

}  // namespace rivu
