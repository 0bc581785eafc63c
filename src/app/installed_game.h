#pragma once
// Whether the player may still play the installed version after a failed pass.
#include <string_view>

#include "update/update.h"

namespace rivu {

class TRegistry;

// True when the failed pass `outcome` left the installation `installDir` as the last completed
// pass made it: the pass changed no file, `settings` record a version for that folder (a pass
// completed there), no earlier pass left it unfinished ("unfinished", see RecordUpdateOutcome)
// and the game client is there to start. A pass that failed while it was bringing files up to
// date may have left files of two versions: false then.
bool InstalledVersionPlayable(const TRegistry& settings, std::u16string_view installDir,
                              const UpdateOutcome& outcome);

}  // namespace rivu
