#include "update/selfupdate/launcher_line.h"

#include "manifest/fingerprint.h"
#include "platform/native_path.h"
#include "platform/same_file.h"

namespace rivu {

LauncherLineAction DecideLauncherLine(bool runsFromInstallation, bool differs,
                                      SelfUpdatePolicy policy) {
  if (policy != SelfUpdatePolicy::kAllowed) return LauncherLineAction::kLeaveAlone;
  if (!runsFromInstallation) return LauncherLineAction::kAsGameFile;
  return differs ? LauncherLineAction::kSelfUpdate : LauncherLineAction::kLeaveAlone;
}

std::optional<WideString> PlaceLauncherLines(Tmetafile& manifest, const UpdateRequest& request) {
  std::optional<WideString> selfUpdateKey;
  const std::string program = Narrow(request.launcherProgram);
  for (tfile_descriptor& line : manifest.LauncherLines) {
    const std::string lineFile = Narrow(request.installDir) + "/" + ToNativePath(line.Path);
    // The hand-over restarts the launcher from the installation folder itself, so only a
    // launcher that lives there (not in a subfolder) is handed over to.
    // The installation folder may be reached through a symbolic link: the same folder by
    // device and inode is the same folder.
    const bool atTop = line.Path.find_first_of(u"\\/") == WideString::npos;
    const bool runsFromInstallation =
        !program.empty() && atTop &&
        (program == lineFile || SameNameInSameFolder(program, lineFile));
    const bool differs =
        runsFromInstallation && ComputeNativeFileFingerprint(program) != line.Fingerprint;
    const WideString key = line.Path;
    switch (DecideLauncherLine(runsFromInstallation, differs, request.selfUpdate)) {
      case LauncherLineAction::kLeaveAlone:
        manifest.Entries.erase(key);
        if (selfUpdateKey == key) selfUpdateKey.reset();
        break;
      case LauncherLineAction::kAsGameFile:
        manifest.Entries.insert_or_assign(key, line);
        if (selfUpdateKey == key) selfUpdateKey.reset();
        break;
      case LauncherLineAction::kSelfUpdate:
        manifest.Entries.insert_or_assign(key, line);
        selfUpdateKey = key;
        break;
    }
  }
  return selfUpdateKey;
}

}  // namespace rivu
