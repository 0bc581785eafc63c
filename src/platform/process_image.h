#pragma once
// Finding and ending processes by image name, for the script runner's `taskkill /IM name /F`.
//
// A process's image name is the file name it was started from. Linux shows the program file's
// current name in /proc/<pid>/exe (with " (deleted)" once the file is gone), so a program whose
// file was renamed after it started (the launcher moves itself to "<name>.old" before the
// hand-over) shows the new name there. The name given at start stays in /proc/<pid>/comm,
// cut to 15 bytes. A process therefore has image name N when
// - the file-name part of /proc/<pid>/exe, without " (deleted)", is N, or
// - its comm is N (N shorter than 15 bytes), or its comm is the first 15 bytes of N and the
//   file-name part of its argv[0] is N (a longer N, so that a shared prefix is not enough).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace rivu {

bool ProcessHasImageName(pid_t pid, const std::string& name);

// A file as the kernel knows it, whatever its name now.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};
// The identity of the file at `path` (links followed); nothing when there is none.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
// True when process `pid` runs the program file `file` (its /proc/<pid>/exe is that file, even
// after the file was renamed or its name replaced).
bool ProcessRunsFile(pid_t pid, const FileIdentity& file);

// The current user's processes with image name `name`, the calling process excluded.
std::vector<pid_t> FindProcessesByImageName(const std::string& name);

// Sends `sig` (SIGKILL: by force) and waits up to `waitMs` milliseconds for it to be
// gone, so that its locks and files are released before the caller goes on. The image name
// is checked again on a handle that cannot be reused, so a pid that was recycled meanwhile is
// left alone. Returns false when the process was not found or not ended.
bool KillProcessByImage(pid_t pid, const std::string& name, int sig, int waitMs);

}  // namespace rivu
