#pragma once
// A file of the installation copied into the staged name of another (".LEAF.rivu-tmp-copy"
// beside it), the way a download would be staged: the source is only read, and the copy is not
// in place until the pass has checked it and commits it.
#include <optional>
#include <stop_token>
#include <string>

#include "update/install/file_clone.h"
#include "update/install/install_tree.h"

namespace rivu {

inline constexpr char kLocalCopyTag[] = "copy";

// Copies the regular file `source` into a new staged file for `relative` (native relative
// paths). Null, with `reason` saying why, when the source cannot be opened or read or the copy
// cannot be written, or when `stop` was requested meanwhile (the copy ends soon after); then
// nothing of it is left.
std::optional<StagedFile> CopyInstalledFile(const InstallTree& tree, const std::string& source,
                                            const std::string& relative, CloneCalls& calls,
                                            std::stop_token stop, std::string& reason);

}  // namespace rivu
