#include "update/base/update_error.h"

#include <cerrno>

namespace rivu {

FailureKind KindOfErrno(int error) {
  return (error == ENOSPC || error == EDQUOT) ? FailureKind::kDiskFull : FailureKind::kLocalFile;
}

}  // namespace rivu
