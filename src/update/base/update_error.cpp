/*
 * Maps a system call's errno to a failure kind, so a full disk or exceeded quota reads as
 * kDiskFull.
 */
#include "update/base/update_error.h"

#include <cerrno>

namespace rivu {

UpdateError::UpdateError(const ErrnoError& error)
    : Error(error.what()), kind_(KindOfErrno(error.Errno())) {}

FailureKind KindOfErrno(int error) {
  return (error == ENOSPC || error == EDQUOT) ? FailureKind::kDiskFull : FailureKind::kLocalFile;
}

}  // namespace rivu
