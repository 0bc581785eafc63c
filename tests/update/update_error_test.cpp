// A failed system call becomes a step's failure in one place: its message kept whole, its kind
// from the errno (a full disk is said as such, whatever step met it).
#include "update/base/update_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace rivu {
namespace {

TEST(UpdateError, TakesItsKindFromTheErrno) {
  struct Case {
    int error;
    FailureKind kind;
  } cases[] = {{ENOSPC, FailureKind::kDiskFull},
               {EDQUOT, FailureKind::kDiskFull},
               {EIO, FailureKind::kLocalFile},
               {EACCES, FailureKind::kLocalFile},
               {ELOOP, FailureKind::kLocalFile}};
  for (const Case& c : cases) {
    const ErrnoError cause("cannot write", "Data/a.pak", c.error);
    const UpdateError e(cause);
    EXPECT_EQ(e.Kind(), c.kind) << cause.what();
    EXPECT_STREQ(e.what(), cause.what());
    EXPECT_EQ(KindOfErrno(c.error), c.kind) << cause.what();
  }
}

}  // namespace
}  // namespace rivu
