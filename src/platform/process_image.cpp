/*
 * Matches processes against a Windows-style image name through /proc, finds them and ends them.
 * ProcessHasImageName combines the exe link, comm and argv[0]. FindProcessesByImageName applies
 * that test to each numbered /proc entry owned by the caller's user. KillProcessByImage checks the
 * name again and signals, through a pidfd when it can so that the check and the signal reach one
 * process, then waits for the end. IdentifyFile and ProcessRunsFile compare files by device and
 * inode instead of by name.
 */
#include "platform/process_image.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/decimal.h"
#include "platform/error.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"

namespace rivu {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of /proc, "" when it cannot be read (the process is gone). Its size says nothing:
// it is made as it is read.
std::string ReadProcFile(const std::string& path) {
  constexpr uint64_t kMaxProcFileBytes = 1 << 22;  // a command line is at most a few MiB
  // Any Error from ReadWholeFile, like a missing file, reads as "", so callers see a process that
  // is gone.
  try {
    return ReadWholeFile(path, kMaxProcFileBytes).value_or("");
  } catch (const Error&) {
    return {};
  }
}

std::string ExeName(pid_t pid) {
  std::string buf(4096, '\0');
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  // Empty when the link cannot be read, e.g. for another user's process or one that has exited.
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (buf.ends_with(deleted)) buf.resize(buf.size() - deleted.size());
  return BaseName(buf);
}

// True while the process exists and has not yet exited (a zombie has exited).
bool Alive(pid_t pid) {
  // The state letter is taken after the last ')' because the command name in parentheses may hold
  // ')' or spaces; e.g. "123 (a) b) S 1" gives 'S'.
  std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  // An empty read fails this check and counts as not alive.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

bool ProcessHasImageName(pid_t pid, const std::string& name) {
  if (name.empty()) return false;
  std::string proc = "/proc/" + std::to_string(pid);
  if (ExeName(pid) == name) return true;
  std::string comm = ReadProcFile(proc + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  // comm holds at most 15 bytes, so a shorter name must match it whole.
  if (name.size() < 15) return comm == name;
  // For a name of 15 bytes or more, comm must equal its first 15 bytes and argv[0] then decides;
  // the part before the first NUL of cmdline is argv[0].
  if (comm != name.substr(0, 15)) return false;
  std::string cmdline = ReadProcFile(proc + "/cmdline");
  return BaseName(cmdline.substr(0, cmdline.find('\0'))) == name;
}

std::vector<pid_t> FindProcessesByImageName(const std::string& name) {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  const pid_t self = ::getpid();
  const uid_t uid = ::getuid();
  while (dirent* e = ::readdir(dir)) {
    // Processes are the entries named by a number.
    const std::optional<uint64_t> number = ParseDecimal(e->d_name, INT32_MAX);
    // Entries that give no number, and 0, are skipped.
    if (!number || *number == 0) continue;
    const auto pid = static_cast<pid_t>(*number);
    if (pid == self) continue;
    struct stat st;
    std::string proc = std::string("/proc/") + e->d_name;
    // Ownership is the /proc/<pid> directory's owner, compared with the real user id; a process
    // that has vanished fails stat and is skipped.
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (ProcessHasImageName(pid, name)) out.push_back(pid);
  }
  ::closedir(dir);
  return out;
}

bool KillProcessByImage(pid_t pid, const std::string& name, int sig, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  // A pidfd stays tied to the process it was opened for, so a recycled pid cannot get the signal
  // after the name check.
  const UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidFd.Valid()) {
    // The handle pins this very process: check its name once more, then signal through it.
    if (!ProcessHasImageName(pid, name) ||
        ::syscall(SYS_pidfd_send_signal, pidFd.Get(), sig, nullptr, 0) != 0) {
      return false;
    }
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd pfd{pidFd.Get(), POLLIN, 0};
      int r = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
      if (r < 0 && errno == EINTR) continue;
      // The first poll that is not interrupted decides: readable means the process exited; a
      // timeout or an error returns false.
      return r > 0;
    }
  }
#endif
  // Without a pidfd, the check and the kill are separate steps, and the end is found by reading
  // the state every 5 ms; a zombie counts as ended.
  if (!ProcessHasImageName(pid, name) || ::kill(pid, sig) != 0) return false;
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool ProcessRunsFile(pid_t pid, const FileIdentity& file) {
  struct stat st;
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  // stat follows the exe link, so the match holds even after the name has changed.
  return ::stat(exe.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

}  // namespace rivu
