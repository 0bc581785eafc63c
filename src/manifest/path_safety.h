#pragma once
// Manifest paths come from the patch server and are joined to the installation folder; a path
// that could lead out of that folder is refused before anything is written.
#include <string_view>

namespace rivu {

// True when `path` stays below the folder it is joined to: it does not start with "\" or "/"
// (a root, which includes the "\\server" prefix), does not start with a drive ("X:"), and has
// no ".." part between separators ("\" or "/").
bool IsSafeRelativePath(std::u16string_view path);

}  // namespace rivu
