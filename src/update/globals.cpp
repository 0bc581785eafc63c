/*
 * Defines the shared settings, plus one function that fills the host, launcher name and settings
 * key with their start values and one that returns every setting, the accessor included, to empty,
 * zero or false.
 */
#include "update/globals.h"

#include <cstdlib>

#include "platform/registry.h"

namespace rivu {

WideString PatchHost;
WideString LauncherExeName;
WideString SettingsKeyPath;
WideString InstallDir;
std::atomic<uint32_t> InstalledVersion{0};
std::atomic<uint32_t> LatestVersion{0};
std::atomic<bool> SelfUpdatePending{false};
std::unique_ptr<TRegistry> Settings;
std::string FirstArgument;
WideString LauncherDirOverride;

void SetDefaultSettings() {
  const char* host = std::getenv("RIVU_PATCH_HOST");
  // A set but empty RIVU_PATCH_HOST counts as unset, so the built-in host is used; a non-empty
  // value is widened to a WideString.
  PatchHost = (host && *host) ? Widen(host) : WideString(kDefaultPatchHost);
  LauncherExeName = kDefaultLauncherExeName;
  SettingsKeyPath = kDefaultSettingsKeyPath;
}

void ResetSettings() {
  Settings.reset();
  SettingsKeyPath.clear();
  PatchHost.clear();
  LauncherExeName.clear();
  InstallDir.clear();
  InstalledVersion = 0;
  LatestVersion = 0;
  SelfUpdatePending = false;
  FirstArgument.clear();
  LauncherDirOverride.clear();
}

}  // namespace rivu
