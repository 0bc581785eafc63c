/*
 * Decides, from the pass's outcome, the settings and the client files on disk, whether the
 * installed version may still be started after a failed update pass.
 */
#include "app/installed_game.h"

#include <exception>

#include "app/game/game_command_line.h"
#include "app/state/update_request_builder.h"
#include "platform/native_path.h"
#include "platform/registry.h"
#include "platform/whole_file.h"

namespace rivu {

bool InstalledVersionPlayable(const TRegistry& settings, std::u16string_view installDir,
                              const UpdateOutcome& outcome) {
  // A pass that succeeded, or one that changed files, never counts here.
  if (outcome.success || outcome.installationChanged) return false;
  if (installDir.empty() || InstalledVersionOf(settings, installDir) == 0) return false;
  // A pass before this one may have failed halfway through the files.
  try {
    // A missing "unfinished" value passes. A nonzero value, or a read that throws, gives false.
    if (settings.ValueExists(u"unfinished") && settings.ReadInteger(u"unfinished") != 0)
      return false;
  } catch (const std::exception&) {
    return false;
  }
  // Either client file is enough. The main client is looked for first.
  for (const char16_t* client : {kGameClientMain, kGameClientFallback}) {
    if (RegularFileExists(ToNativePath(WideString(installDir) + client))) return true;
  }
  return false;
}

}  // namespace rivu
