#pragma once
// The failure of one step of a pass: its kind (for the front-ends' short texts) and the whole
// reason (for the log).
#include "platform/error.h"
#include "update/base/update_outcome.h"

namespace rivu {

class UpdateError : public Error {
 public:
  UpdateError(FailureKind kind, const std::string& reason) : Error(reason), kind_(kind) {}
  FailureKind Kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// kDiskFull for ENOSPC and EDQUOT, kLocalFile for any other errno.
FailureKind KindOfErrno(int error);

}  // namespace rivu
