#pragma once
// Copying the running launcher's program file into an installation folder.
#include <string>

namespace rivu {

// Copies the regular file `source` to `destination` (making the missing folders of
// `destination` once `source` is found) so that `destination` is at every moment
// either what it was before or the whole copy: the bytes go to a hidden file beside it, which
// is flushed, given mode 0755 and renamed over it; the folder is flushed last. The mode is
// that of an installed program, whatever the source's: the owner may replace it (the next
// update does), everyone may run it. A link at `destination` is replaced, never followed.
// Throws Error with the reason; the hidden file is removed again on every failure.
void CopyProgram(const std::string& source, const std::string& destination);

}  // namespace rivu
