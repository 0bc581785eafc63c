#include "update/selfupdate/launcher_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/native_path.h"
#include "update/base/file_helpers.h"
#include "update/base/update_error.h"
#include "update/install/resume_state.h"
#include "update/selfupdate/run_and_wait.h"
#include "update/selfupdate/self_update_script.h"

namespace rivu {

void ReplaceLauncher(StagedFile ready, const std::string& relative, const UpdateRequest& request,
                     const InstallTree& tree) {
  const std::string program = Narrow(request.launcherProgram);
  struct stat st;
  if (::stat(program.c_str(), &st) != 0) {
    throw UpdateError(ErrnoError("cannot read the launcher", program, errno));
  }
  const unsigned mode = ModeForFile(ready.Fd(), (st.st_mode & 0777) | 0400);

  const std::string exe = Narrow(ExtractFileName(request.launcherProgram));
  const std::string old = Narrow(request.installDir) + "/" + exe + ".old";
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
    throw UpdateError(ErrnoError("cannot remove", old, errno));
  }
  // A second name for the old program, so that the launcher's own name never goes missing:
  // the new file then replaces it in one rename.
  if (::link(program.c_str(), old.c_str()) != 0) {
    throw UpdateError(ErrnoError("cannot keep the old launcher as", old, errno));
  }
  try {
    ready.CommitAs(mode);
  } catch (...) {
    ::unlink(old.c_str());
    throw;
  }
  RemovePartialDownload(tree, relative);
  WriteSelfUpdateScript(request.installDir, request.launcherProgram, request.launcherName);
  RunAndWait(u"\"" + request.installDir + u"\\" + kSelfUpdateScriptName + u"\"", u"./");

  // Still running: the script did not start or did not end this process. The new launcher
  // is in place; the pass goes on with it as the installation's launcher.
  struct stat now;
  if (::lstat(program.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
    throw UpdateError(FailureKind::kLocalFile, "the new launcher \"" + program + "\" is missing");
  }
}

}  // namespace rivu
