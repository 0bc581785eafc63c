#pragma once
// rivu-patch invalidate [--older-launchers] SERVER_ROOT: what a cache in front of the server
// (a CDN) must forget after a publish, one path below the server root a line, read from the
// folder without changing it. The entry points only: every other file a player asks for lies
// at an address whose content never changes (immutable_tree.h).
#include <string>
#include <vector>

#include "signing_commands.h"  // UsageError

namespace rivu::patch {

int InvalidateCommand(const std::vector<std::string>& args, const UsageError& usage);

}  // namespace rivu::patch
