#pragma once
// Recording the installation folder in the settings.
#include "platform/registry.h"
#include "platform/text.h"

namespace rivu {

// When `installDir` and the stored "path" differ (compared exactly: Linux folder names are
// case-sensitive, so ".../Case" and ".../case" are two installations; neither is trimmed),
// writes "path" = `installDir` trimmed and "version" = 0, so that the next pass is a full
// check. Returns true when it wrote. Errors of the store leave as rivu::Error.
bool RecordInstallDir(TRegistry& settings, std::u16string_view installDir);

}  // namespace rivu
