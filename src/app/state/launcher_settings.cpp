/*
 * Defines the process-wide settings, fills three of them with start values, and empties every one
 * again.
 */
#include "app/state/launcher_settings.h"

#include <cstdlib>

#include "platform/registry.h"

namespace rivu {

WideString PatchHost;
WideString LauncherExeName;
WideString SettingsKeyPath;
WideString InstallDir;
std::unique_ptr<TRegistry> Settings;

void SetDefaultSettings() {
  const char* host = std::getenv("RIVU_PATCH_HOST");
  // An unset or empty RIVU_PATCH_HOST falls back to the default host.
  PatchHost = (host && *host) ? Widen(host) : WideString(kDefaultPatchHost);
  LauncherExeName = kDefaultLauncherExeName;
  SettingsKeyPath = kDefaultSettingsKeyPath;
}

void ResetSettings() {
  // InstallDir is not set by SetDefaultSettings, yet is cleared here.
  Settings.reset();
  SettingsKeyPath.clear();
  PatchHost.clear();
  LauncherExeName.clear();
  InstallDir.clear();
}

}  // namespace rivu
