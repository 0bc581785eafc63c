#pragma once
// The running launcher's own line of the manifest: replaced by the hand-over rather than like a
// game file.
#include <string>

#include "update/install/install_tree.h"
#include "update/job/update_request.h"

namespace rivu {

// Replaces the running launcher (request.launcherProgram, in request.installDir) with `ready`,
// the manifest's launcher downloaded and checked (staged beside `relative`, its native relative
// path), and hands over to it through the self-update script. Nothing of the old launcher
// moves before `ready` is complete; the old program stays reachable as "<name>.old" for the
// script, and on every failure the original is back in place with its permissions. Returns
// when the script did not end this process: the new launcher is then in place and the pass
// goes on with it. Throws UpdateError.
void ReplaceLauncher(StagedFile ready, const std::string& relative, const UpdateRequest& request,
                     const InstallTree& tree);

}  // namespace rivu
