// The one wording of a failed system call, which the log and the tests read: `what "path":
// reason`, `what: reason` without a path, and the project's own words for a link in the way or
// a file where a folder should be.
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace rivu {
namespace {

TEST(ErrnoError, SaysWhatPathAndReasonInOneShape) {
  struct Case {
    const char* what;
    const char* path;
    int error;
    bool beneath;  // the reason as BeneathReason words it
    const char* message;
  } cases[] = {
      {"cannot open", "/x/a.pak", ENOENT, false,
       "cannot open \"/x/a.pak\": No such file or directory"},
      {"cannot read the delta", "", EIO, false, "cannot read the delta: Input/output error"},
      {"cannot create the folder of", "Data/a.pak", ELOOP, true,
       "cannot create the folder of \"Data/a.pak\": a symbolic link is in the way (links are "
       "never followed)"},
      {"cannot open", "Data/a.pak", ENOTDIR, true,
       "cannot open \"Data/a.pak\": a file stands where a folder should be"},
      {"cannot flush", "Data/a.pak", ENOSPC, true,
       "cannot flush \"Data/a.pak\": No space left on device"},
  };
  for (const Case& c : cases) {
    const ErrnoError e = c.beneath ? ErrnoError(c.what, c.path, c.error, BeneathReason(c.error))
                                   : ErrnoError(c.what, c.path, c.error);
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.Errno(), c.error) << c.message;
    EXPECT_EQ(e.Path(), c.path) << c.message;
    if (!c.beneath) {
      EXPECT_EQ(ErrnoMessage(c.what, c.path, c.error), c.message);
    }
  }
}

}  // namespace
}  // namespace rivu
