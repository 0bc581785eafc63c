#include "app/state/update_request_builder.h"

#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "update/update_pass.h"

namespace rivu {

namespace {

uint32_t ReadInstalledVersion(std::u16string_view installDir) {
  if (!Settings) return 0;
  try {
    if (Settings->ReadString(u"path") != installDir) return 0;
    const auto version = static_cast<uint32_t>(Settings->ReadInteger(u"version"));
    return version > kMaxVersion ? 0 : version;
  } catch (const std::exception&) {
    return 0;  // absent, of another type, no key open
  }
}

}  // namespace

SelfUpdatePolicy PolicyFromArgument(const std::string& firstArgument) {
  if (firstArgument == "no_it") return SelfUpdatePolicy::kCompareNothing;
  if (firstArgument == "no_me") return SelfUpdatePolicy::kNever;
  return SelfUpdatePolicy::kAllowed;
}

UpdateRequest BuildUpdateRequest(bool fullCheck, std::u16string_view launcherProgram) {
  UpdateRequest request;
  request.patchHost = PatchHost;
  request.installDir = InstallDir;
  request.launcherName = LauncherExeName;
  request.launcherProgram = WideString(launcherProgram);
  request.launcherDir = ExtractFilePath(launcherProgram);
  if (request.launcherDir.size() > 1) request.launcherDir.pop_back();  // its separator
  request.installedVersion = ReadInstalledVersion(InstallDir);
  request.fullCheck = fullCheck;
  request.selfUpdate = PolicyFromArgument(FirstArgument);
  return request;
}

bool RecordUpdateOutcome(TRegistry& settings, std::u16string_view installDir,
                         const UpdateOutcome& outcome) {
  if (!outcome.success) return false;
  return settings.WriteIntegerIfString(u"version", static_cast<int32_t>(outcome.version), u"path",
                                       installDir);
}

}  // namespace rivu
