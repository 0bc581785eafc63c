#include "app/state/update_request_builder.h"

#include <algorithm>
#include <cstdlib>

#include "app/state/byte_rate.h"
#include "app/state/launcher_settings.h"
#include "platform/launcher_log.h"
#include "platform/package_files.h"
#include "platform/registry.h"
#include "trust/trusted_keys.h"
#include "update/update.h"

namespace rivu {

namespace {

uint32_t ReadInstalledVersion(std::u16string_view installDir) {
  return Settings ? InstalledVersionOf(*Settings, installDir) : 0;
}

// The highest signed version accepted so far; 0 when none was recorded (or it cannot be read).
uint32_t ReadTrustedVersion(const TRegistry& settings) {
  try {
    return static_cast<uint32_t>(settings.ReadInteger(u"trusted_version"));
  } catch (const std::exception&) {
    return 0;
  }
}

WideString PatchUrl() {
  const char* url = std::getenv("RIVU_PATCH_URL");
  if (url && *url) return Widen(url);
  if (!Settings) return {};
  try {
    return Trim(Settings->ReadString(u"patch_url"));
  } catch (const std::exception&) {
    return {};
  }
}

// A string setting, "" when it is absent or of another type.
WideString ReadSetting(std::u16string_view name) {
  if (!Settings) return {};
  try {
    return Trim(Settings->ReadString(name));
  } catch (const std::exception&) {
    return {};
  }
}

// "max_rate": a string such as "5M" or a plain number of bytes per second; 0 (no limit) when
// absent or unreadable.
uint64_t ReadMaxRate() {
  if (!Settings) return 0;
  if (auto rate = ParseByteRate(Narrow(ReadSetting(u"max_rate")))) return *rate;
  try {
    const int32_t value = Settings->ReadInteger(u"max_rate");
    return value > 0 ? static_cast<uint64_t>(value) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// "connections": the most connections a pass opens to one server at once (it starts with fewer
// and learns how many the server takes), a number from 1 to
// kMaxConnections (a larger one counts as that); the transport's default when absent or not a
// positive number.
unsigned ReadConnections() {
  constexpr int32_t kMaxConnections = 64;
  if (!Settings) return TransportSettings{}.connections;
  try {
    const int32_t value = Settings->ReadInteger(u"connections");
    if (value > 0) return static_cast<unsigned>(std::min(value, kMaxConnections));
  } catch (const std::exception&) {
  }
  return TransportSettings{}.connections;
}

}  // namespace

uint32_t InstalledVersionOf(const TRegistry& settings, std::u16string_view installDir) {
  try {
    if (settings.ReadString(u"path") != installDir) return 0;
    return static_cast<uint32_t>(settings.ReadInteger(u"version"));
  } catch (const std::exception&) {
    return 0;  // absent, of another type, no key open
  }
}

SelfUpdatePolicy PolicyFromArgument(const std::string& firstArgument) {
  if (firstArgument == "no_it") return SelfUpdatePolicy::kCompareNothing;
  if (firstArgument == "no_me") return SelfUpdatePolicy::kNever;
  return SelfUpdatePolicy::kAllowed;
}

UpdateRequest BuildUpdateRequest(bool fullCheck, const std::string& firstArgument,
                                 std::u16string_view launcherProgram,
                                 std::string_view packageFileList) {
  UpdateRequest request;
  request.patchHost = PatchHost;
  request.installDir = InstallDir;
  request.launcherName = LauncherExeName;
  request.launcherProgram = WideString(launcherProgram);
  request.installedVersion = ReadInstalledVersion(InstallDir);
  request.fullCheck = fullCheck;
  request.selfUpdate = PolicyFromArgument(firstArgument);
  // A launcher that its package installed is replaced by the package manager only; a copy
  // the player put anywhere else replaces itself like any other.
  if (request.selfUpdate == SelfUpdatePolicy::kAllowed && !launcherProgram.empty() &&
      InstalledByPackage(Narrow(launcherProgram), packageFileList)) {
    request.selfUpdate = SelfUpdatePolicy::kNever;
  }
  try {
    request.trustedKeys = trust::TrustedKeys();
  } catch (const std::exception& e) {
    request.trustedKeysError = e.what();  // the pass fails closed
  }
  request.highestAcceptedVersion = Settings ? ReadTrustedVersion(*Settings) : 0;
  request.patchUrl = PatchUrl();
  while (!request.patchUrl.empty() && request.patchUrl.back() == u'/') request.patchUrl.pop_back();
  request.mirrors = SplitMirrors(ReadSetting(u"mirrors"));
  request.maxBytesPerSecond = ReadMaxRate();
  request.transport.connections = ReadConnections();
  // A private server's certificate authority (and the tests'): the transport reads no
  // environment of its own.
  if (const char* bundle = std::getenv("RIVU_CA_BUNDLE"); bundle && *bundle)
    request.transport.caBundle = bundle;
  return request;
}

void ReportIgnoredSettings() {
  const WideString rate = ReadSetting(u"max_rate");
  if (!rate.empty() && !ParseByteRate(Narrow(rate)))
    ReportDiagnostic("the settings value \"max_rate\" is ignored: \"" + Narrow(rate) +
                     "\" is no rate (e.g. 5M, 800K)");
}

bool RecordUpdateOutcome(TRegistry& settings, std::u16string_view installDir,
                         const UpdateOutcome& outcome) {
  if (!outcome.success) {
    // Files of two versions may lie there now: until a pass completes, the installed version
    // is not offered for play after a failure.
    if (outcome.installationChanged)
      settings.WriteIntegerIfString(u"unfinished", 1, u"path", installDir);
    return false;
  }
  if (outcome.signedVersion && outcome.version > ReadTrustedVersion(settings))
    settings.WriteInteger(u"trusted_version", static_cast<int32_t>(outcome.version));
  if (!settings.WriteIntegerIfString(u"version", static_cast<int32_t>(outcome.version), u"path",
                                     installDir))
    return false;
  if (settings.ValueExists(u"unfinished")) settings.WriteInteger(u"unfinished", 0);
  return true;
}

}  // namespace rivu
