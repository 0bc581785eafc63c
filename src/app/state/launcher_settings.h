#pragma once
// The launcher's process-wide settings: its application state, set at start-up (or by the
// command-line tools) and read on the UI thread. The update engine never reads them: a pass
// gets what it needs in an UpdateRequest built from them (update_request_builder.h).
#include <memory>
#include <string>

#include "platform/text.h"

namespace rivu {

class TRegistry;

// The patch server's host name. Default kDefaultPatchHost; RIVU_PATCH_HOST overrides it.
extern WideString PatchHost;
// The launcher's own file name as the manifest names it.
extern WideString LauncherExeName;
// The settings key below HKEY_CURRENT_USER.
extern WideString SettingsKeyPath;
// The game installation folder (a native POSIX path, no trailing separator).
extern WideString InstallDir;
// The one settings accessor of the process (null until created).
extern std::unique_ptr<TRegistry> Settings;

inline constexpr char16_t kDefaultPatchHost[] = u"patch.tessary2.ru";
inline constexpr char16_t kDefaultLauncherExeName[] = u"TessaryII.exe";
inline constexpr char16_t kDefaultSettingsKeyPath[] = u"\\Software\\Quelm\\Tessary II";

// Sets PatchHost (from RIVU_PATCH_HOST when it is set and not empty), LauncherExeName and
// SettingsKeyPath to their start values, in that order.
void SetDefaultSettings();
// Returns every setting to its state at process start (empty, no accessor); used between
// tests and when the settings module finalises.
void ResetSettings();

}  // namespace rivu
