#pragma once
// rivu-patch verify [--quick] [--days N] [--key PUBLIC_KEY_FILE]... SERVER_ROOT|URL: checks a
// published tree as a player would read it (tree_check.h) and prints what it found.
#include <string>
#include <vector>

#include "signing_commands.h"  // UsageError

namespace rivu::patch {

// Exit status: 0 a player would install the tree; 1 it would not (each problem printed);
// 3 it would, with warnings (an expiry within N days, a delta players never use).
int VerifyCommand(const std::vector<std::string>& args, const UsageError& usage);

}  // namespace rivu::patch
