#pragma once
// The process-wide settings that every subsystem shares. Written on the UI thread (or by the
// command-line tools) before a pass starts and read by the update worker; the version numbers
// and the self-update flag are also written by the worker, so they are atomic.
#include <atomic>
#include <cstdint>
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
// Version numbers, compared as unsigned 32-bit numbers.
extern std::atomic<uint32_t> InstalledVersion;
extern std::atomic<uint32_t> LatestVersion;
// Set when the manifest lists a launcher other than the running one.
extern std::atomic<bool> SelfUpdatePending;
// The one settings accessor of the process (null until created).
extern std::unique_ptr<TRegistry> Settings;
// The program's first command-line argument ("no_it", "no_me" or anything else); injectable.
extern std::string FirstArgument;
// The folder the launcher runs from, for the manifest's launcher test. Empty: the current
// directory of the process.
extern WideString LauncherDirOverride;

inline constexpr char16_t kDefaultPatchHost[] = u"patch.tessary2.ru";
inline constexpr char16_t kDefaultLauncherExeName[] = u"TessaryII.exe";
inline constexpr char16_t kDefaultSettingsKeyPath[] = u"\\Software\\Quelm\\Tessary II";

// Sets PatchHost (from RIVU_PATCH_HOST when it is set and not empty), LauncherExeName and
// SettingsKeyPath to their start values, in that order.
void SetDefaultSettings();
// Returns every setting to its state at process start (empty, 0, false, no accessor);
// used between tests and when the settings module finalises.
void ResetSettings();

}  // namespace rivu
