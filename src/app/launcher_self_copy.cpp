/*
 * Copies the running launcher into the recorded installation folder, then writes the user's menu
 * icons and a menu entry that starts the copy. The returned SelfCopy names what was written, and
 * its fields stay empty when nothing was done.
 */
#include "app/launcher_self_copy.h"

#include "app/menu_icon.h"
#include "app/start_decision.h"
#include "app/state/menu_entry.h"
#include "app/state/program_copy.h"
#include "platform/native_path.h"
#include "platform/package_files.h"
#include "platform/text.h"

namespace rivu {

SelfCopy CopyLauncherIntoInstallation(const std::string& installDir,
                                      const std::string& launcherPath,
                                      const std::string& launcherName, const std::string& home,
                                      std::string_view packageFileList) {
  SelfCopy done;
  const std::string folder = NormalFolderPath(ToNativePath(Trim(Widen(installDir))));
  // Nothing at all is done in four cases: an empty folder, an empty launcher path, a launcher its
  // package installed, or one already running from that folder.
  if (folder.empty() || launcherPath.empty() || InstalledByPackage(launcherPath, packageFileList) ||
      LauncherRunsFromFolder(Widen(folder), Widen(launcherPath)))
    return done;
  const std::string program = folder + "/" + launcherName;
  // When the launcher already sits at the target path nothing is copied, yet the icons and the
  // menu entry are still written.
  if (NormalFolderPath(launcherPath) != program) CopyProgram(launcherPath, program);
  done.program = program;
  // The icon first: the menu never shows an entry whose icon is not there yet.
  done.icon = WriteMenuIcons(home);
  done.menuEntry = UserMenuEntryPath(home);
  WriteMenuEntry(done.menuEntry, program, folder, done.icon);
  return done;
}

}  // namespace rivu
