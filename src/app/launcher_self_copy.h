#pragma once
// The launcher's own copy in a newly recorded installation folder.
//
// A launcher started from elsewhere (a download folder) would show the install page at every
// start, since it never runs from the installation. So when it records a new folder it copies
// its program into the folder under the name the manifest gives the launcher (the copy is then
// the installation's launcher, which every later pass keeps in step with the server) and
// writes a per-user menu entry that starts the copy in that folder, with the launcher's icon
// in the user's icon theme (menu_icon.h): the next start from the menu goes straight to the
// update. A launcher its package installed (package_files.h) makes no copy: the package's menu
// entry starts it and it counts as belonging to the recorded installation. One the player put below
// /opt or /usr is copied like any other. A launcher already in the folder has nothing to copy.
#include <string>
#include <string_view>

#include "platform/package_files.h"

namespace rivu {

struct SelfCopy {
  std::string program;    // the copy; empty when none was made
  std::string menuEntry;  // the menu entry written; empty when none
  std::string icon;       // the icon file the entry names; empty when none
};

// `installDir`: the folder just recorded (made absolute and normal here); `launcherPath`: the
// running launcher's full path; `launcherName`: the manifest's name of the launcher; `home`:
// the home folder (for the menu entry's place); `packageFileList`: where the list of the
// package's files comes from (platform/package_files.h). Throws Error when the copy or the entry
// cannot be written; the copy is then whole or absent.
SelfCopy CopyLauncherIntoInstallation(const std::string& installDir,
                                      const std::string& launcherPath,
                                      const std::string& launcherName, const std::string& home,
                                      std::string_view packageFileList = kAskPackageManager);

}  // namespace rivu
