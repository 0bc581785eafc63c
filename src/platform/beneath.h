#pragma once
// Reaching paths below a folder without ever following a symbolic link, so that a link planted
// inside the installation ("readme.txt -> ../outside/precious.txt", "system -> /etc") can never
// make the updater read or write outside it.
//
// Relative paths use "/" between levels and must not be empty, absolute, or hold "." or ".."
// levels (the manifest loader refuses such paths already; this is the second line of defence).
// Where the kernel has openat2, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does the walk; elsewhere
// each level is opened with O_NOFOLLOW. A link met on the way is an error (ELOOP), never
// followed.
#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace rivu {

// Splits "a/b/c" into its folder part "a/b" ("" when none) and its last level "c". False when
// the path is not a plain relative path as described above.
bool SplitRelativePath(std::string_view relative, std::string& folder, std::string& leaf);

// Opens the folder `relative` below the folder `rootFd` (an empty `relative` reopens the root
// itself), for reading (so that it can be flushed) and as a base for *at() calls. With
// `create`, missing levels are made (mode 0777 less the umask) by `makeFolder` (mkdirat's
// arguments and result; mkdirat itself when not given). Returns an invalid UniqueFd
// with errno set on failure: ELOOP for a symbolic link on the way, ENOTDIR for a level that is
// not a folder, ENOENT for a missing level without `create`, EINVAL for a bad path.
using MakeFolder = std::function<int(int folder, const char* name, unsigned mode)>;
UniqueFd OpenFolderBeneath(int rootFd, std::string_view relative, bool create,
                           const MakeFolder& makeFolder = {});

// Opens the file `relative` below `rootFd` with `flags` (O_NOFOLLOW and O_CLOEXEC are added)
// without following links anywhere on the way.
UniqueFd OpenFileBeneath(int rootFd, std::string_view relative, int flags, unsigned mode = 0);

}  // namespace rivu
