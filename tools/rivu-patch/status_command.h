#pragma once
// rivu-patch status [--history DIR] SERVER_ROOT: what is published below SERVER_ROOT, read from
// the folder without changing it: the version, the files and their bytes, who signed it and
// until when, the deltas and their sizes, and the old contents kept for the next deltas.
#include <string>
#include <vector>

#include "signing_commands.h"  // UsageError

namespace rivu::patch {

int StatusCommand(const std::vector<std::string>& args, const UsageError& usage);

}  // namespace rivu::patch
