#include "app/start_decision.h"

#include "platform/native_path.h"
#include "platform/package_files.h"
#include "platform/same_file.h"
#include "platform/text.h"

namespace rivu {
namespace {

// Letter case is kept: on Linux ".../INST7" and ".../inst7" are two folders, and treating them
// as one would update the wrong installation.
WideString Comparable(std::u16string_view path) {
  return Widen(ToNativePath(Trim(path)));
}

}  // namespace

bool LauncherRunsFromFolder(std::u16string_view storedPath, std::u16string_view launcherPath) {
  if (storedPath.empty()) return false;
  WideString a = WideString(storedPath) + u"\\" + ExtractFileName(launcherPath);
  const WideString expected = Comparable(a), running = Comparable(launcherPath);
  // The folder reached through a symbolic link is the same folder (device and inode).
  return expected == running || SameNameInSameFolder(Narrow(expected), Narrow(running));
}

bool LauncherBelongsToFolder(std::u16string_view storedPath, std::u16string_view launcherPath,
                             std::string_view packageFileList) {
  if (Trim(storedPath).empty()) return false;  // blanks name no folder
  return LauncherRunsFromFolder(storedPath, launcherPath) ||
         InstalledByPackage(ToNativePath(Trim(launcherPath)), packageFileList);
}

}  // namespace rivu
