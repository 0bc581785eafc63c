#pragma once
// The failure of one step of a pass: its kind (for the front-ends' short texts) and the whole
// reason (for the log).
#include "platform/error.h"
#include "update/base/update_outcome.h"

namespace rivu {

class UpdateError : public Error {
 public:
  UpdateError(FailureKind kind, const std::string& reason) : Error(reason), kind_(kind) {}
  // A system call's failure as a step's failure, with its message and the kind of its errno.
  explicit UpdateError(const ErrnoError& error);
  FailureKind Kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// The one mapping of an errno to a kind: kDiskFull for ENOSPC and EDQUOT, kLocalFile for any
// other. A step throws UpdateError(ErrnoError) and a download's result takes it here.
FailureKind KindOfErrno(int error);

}  // namespace rivu
