/*
 * Copies an installed regular file into a new staged file through the given clone calls, and turns
 * each failure into an empty result with a reason instead of an exception.
 */
#include "update/pipeline/local_copy.h"

#include <cerrno>
#include <cstring>

#include "update/base/update_error.h"

namespace rivu {

std::optional<StagedFile> CopyInstalledFile(const InstallTree& tree, const std::string& source,
                                            const std::string& relative, CloneCalls& calls,
                                            std::stop_token stop, std::string& reason) {
  // Cleared first so that a failed open that set no errno is reported as not a regular file.
  errno = 0;
  UniqueFd from = tree.OpenRegular(source);
  if (!from.Valid()) {
    const std::string path = tree.Root() + "/" + source;
    reason = errno ? ErrnoMessage("cannot open", path, errno)
                   : ErrnoMessage("cannot open", path, std::string("not a regular file"));
    return std::nullopt;
  }
  try {
    StagedFile staged = tree.Stage(relative, kLocalCopyTag);
    const CloneResult copied = CloneFile(from.Get(), staged.Fd(), calls, stop);
    if (!copied.ok) {
      reason = "cannot copy \"" + tree.Root() + "/" + source + "\": " + copied.reason;
      return std::nullopt;  // the staged file goes with it
    }
    return staged;
  } catch (const UpdateError& e) {
    reason = e.what();
    return std::nullopt;
  }
}

}  // namespace rivu
