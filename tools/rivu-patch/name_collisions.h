#pragma once
// The game files whose names would collide with what a build publishes.
#include <vector>

#include "game_scan.h"

namespace rivu::patch {

// Throws rivu::Error naming every game file of `files` (all of them at once) whose name, or
// whose compressed copy's name PATH.zip, would take the place of a file the build writes
// beside the copies (the manifest update.crc.zip, update.sig, update.delta, the delta folder
// .rivu-delta, the lock file .rivu-patch.lock, the old history folder .rivu-history) or of
// the delta history's list "recent", that looks like a temporary file a later build sweeps
// away, or that names the same place as another game file. Names are compared without regard to
// ASCII case: a server tree on a file system that ignores case would hold them as one. Reads and
// writes nothing.
void RefuseCollidingNames(const std::vector<GameFile>& files);

}  // namespace rivu::patch
