/*
 * Starts other programs and then waits for them or ends them. StartProcessSearching finds the
 * program with FindProgram and chooses what to execute by file kind: a command script runs through
 * this same binary's runner, an MZ file runs through wine, and anything else runs directly.
 * StartProgram skips the search. Both build an ExecPlan and hand it to Launch, which forks and
 * lets ChildExec reset the child. Launch learns of a chdir or exec failure over a close-on-exec
 * pipe before it returns a TProcess. WaitProcess and EndProcessGroup reap through TProcess::Reap,
 * which records the outcome once so that later calls see ended_.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/program_path.h"
#include "platform/program_search.h"
#include "platform/script_runner.h"

extern char** environ;

namespace rivu {
namespace {

// The start-up hook of the script runner: a process started with RIVU_RUN_SCRIPT runs that
// script and ends here, before main (see process.h). It touches no other file's globals.
int RunScriptIfAsked() {
  // Runs during this unit's static initialisation, so before main; a process without the marker
  // gets 0 back and goes on as usual.
  const char* marker = std::getenv(kRunScriptVariable);
  if (!marker) return 0;
  // Copied before unsetenv, because the string getenv returned may be overwritten or freed by a
  // later change to the environment.
  std::string script = marker;
  ::unsetenv(kRunScriptVariable);  // the programs the script starts are not runners
  int rc = RunScriptFile(script, stdout, stderr);
  // Flushed by hand because _exit skips the stdio flush that exit would do, and buffered script
  // output would otherwise be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(rc);
}
// The dynamic initialiser of this constant is what triggers the hook; the value itself is never
// read.
[[maybe_unused]] const int kScriptRunnerHook = RunScriptIfAsked();

// An invalid handle here, from a failed syscall or a build without it, makes WaitProcess fall back
// to timed polling.
UniqueFd OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

// Only the tail of s is lowered, so suffix must already be lower case; e.g. "RUN.CMD" with ".cmd"
// compares ".cmd" to ".cmd" and matches.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return LowerAscii(s.substr(s.size() - suffix.size())) == suffix;
}

}  // namespace

// A file that cannot be opened, or is shorter than two bytes, counts as not a Windows program.
bool IsWindowsProgram(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  char head[2] = {0, 0};
  ssize_t n = ::read(fd.Get(), head, 2);
  return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

namespace {

std::optional<std::string> FindOnPath(const std::string& name) {
  for (const auto& dir : PathFolders()) {
    std::string full = dir + "/" + name;
    // Only execute permission for the real user is checked, and the first PATH folder that passes
    // wins.
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return std::nullopt;
}

// What the child executes, prepared before fork (the child may only make system calls).
struct ExecPlan {
  // The path given to execve; argv[0] may differ from it, as in the script runner case.
  std::string file;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string dir;
  std::string outputFile;  // empty: /dev/null
};

// The pointers point into the strings' own buffers and end with the nullptr terminator execve
// needs. They stay valid only while `strings` is neither resized nor destroyed, which is why
// Launch builds them from the plan it owns.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Stage 1 is the chdir failure ChildExec reports; any other stage reads as an exec failure.
std::string DescribeErrno(int stage, int err) {
  std::string what = stage == 1 ? "cannot enter the working folder" : "cannot execute";
  return ErrnoMessage(what, "", err);
}

// Runs in the child between fork and exec, so it uses only system calls. It either replaces the
// process image or writes a {stage, errno} record of two ints to reportFd and ends with
// _exit(127).
[[noreturn]] void ChildExec(const char* file, char* const* argv, char* const* envp, const char* dir,
                            int outputFd, int reportFd) {
  ::setsid();
  // Clears the signal mask inherited from the forking thread. The loop below then resets each
  // handler, because ignored signals would otherwise stay ignored across exec.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  // sigaction fails for SIGKILL, SIGSTOP and unused numbers; those failures are ignored.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);

  // If /dev/null cannot be opened, the child keeps the standard streams it inherited.
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2) ::close(null);  // in the child before exec: plain calls, nothing owned
  }
  if (outputFd >= 0) {  // dup2 clears close-on-exec on the copies
    ::dup2(outputFd, 1);
    ::dup2(outputFd, 2);
  }
  // No handle inheritance: every other descriptor closes at exec (the report pipe too).
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  // report[0] is the stage (1 chdir, 2 exec) and report[1] its errno, the layout Launch reads
  // back.
  int report[2] = {0, 0};
  // An empty dir keeps the working directory inherited from the caller.
  if (dir && *dir && ::chdir(dir) != 0) {
    report[0] = 1;
    report[1] = errno;
  } else {
    ::execve(file, argv, envp);
    // execve returns only on failure, so reaching this line means the exec was refused.
    report[0] = 2;
    report[1] = errno;
  }
  // A successful exec closes this pipe end without writing a byte, and that is how Launch tells
  // success from failure.
  ssize_t ignored = ::write(reportFd, report, sizeof report);
  (void)ignored;
  ::_exit(127);
}

// A descriptor of at least 3, so that the child's /dev/null on 0..2 cannot replace it; none
// stays none.
UniqueFd AboveStandardStreams(UniqueFd fd) {
  if (!fd.Valid() || fd.Get() > 2) return fd;
  // F_DUPFD_CLOEXEC takes the lowest free number of 3 or more and keeps close-on-exec on the copy.
  return UniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3));
}

// The output file of a start, or none (the child keeps /dev/null).
UniqueFd OpenOutputFile(const std::string& path) {
  if (path.empty()) return UniqueFd();
  // O_TRUNC empties the file at each start, and O_APPEND puts every write of the child's fds 1 and
  // 2 at the end.
  return AboveStandardStreams(
      UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600)));
}

// Takes the plan by value so that the pointer arrays built from its strings stay valid through
// fork. It returns a process only when the report pipe closes empty.
std::optional<TProcess> Launch(ExecPlan plan, std::string* error) {
  std::vector<char*> argv = Pointers(plan.argv);
  std::vector<char*> envp = Pointers(plan.env);

  int pipeFds[2];
  // Both ends are close-on-exec: the write end vanishes at a successful exec, and the read end
  // never reaches the started program.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error) *error = ErrnoMessage("cannot create a pipe", "", errno);
    return std::nullopt;
  }
  // Keep the report pipe clear of 0..2, which the child replaces with /dev/null.
  UniqueFd reportReader = AboveStandardStreams(UniqueFd(pipeFds[0]));
  UniqueFd reportWriter = AboveStandardStreams(UniqueFd(pipeFds[1]));
  // Opened before fork; a file that cannot be opened gives no descriptor, and the child then keeps
  // /dev/null.
  UniqueFd outputFd = OpenOutputFile(plan.outputFile);
  pid_t pid = ::fork();
  if (pid < 0) {
    if (error) *error = ErrnoMessage("cannot fork", "", errno);
    return std::nullopt;
  }
  // ChildExec never returns, so nothing after this block runs in the child.
  if (pid == 0) {
    ChildExec(plan.file.c_str(), argv.data(), envp.data(), plan.dir.c_str(), outputFd.Get(),
              reportWriter.Get());
  }
  // The parent's copies go, so that the report pipe ends when the child execs or exits.
  reportWriter.Reset();
  outputFd.Reset();
  int report[2] = {0, 0};
  size_t got = 0;
  // read returns 0 (end of file) once every writer is gone, which happens at exec or exit, so an
  // empty read means the start succeeded.
  while (got < sizeof report) {
    ssize_t n =
        ::read(reportReader.Get(), reinterpret_cast<char*>(report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is end of file; any other error ends the loop the same way and keeps what was read so
    // far.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  reportReader.Reset();
  // E.g. a chdir into a missing folder gives got == sizeof report with report = {1, ENOENT}.
  if (got > 0) {  // the child reported a failure before or at exec
    int status;
    // The failed child is reaped here, because no TProcess is returned for it and it would
    // otherwise stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (error)
      *error = plan.file + ": " +
               (got == sizeof report ? DescribeErrno(report[0], report[1]) : "start failed");
    return std::nullopt;
  }
  // A TProcess is returned even when no pidfd can be opened; waits on it then poll.
  return TProcess(pid, OpenPidFd(pid));
}

// The caller's environment without the script runner's marker and without the variables that
// `overrides` ("NAME=value") set, followed by `overrides`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  // A name is the text before the first '='; an entry without '=' is its own name.
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = nameOf(entry);
    // Dropping the marker keeps a runner's children from running the script again.
    if (name == kRunScriptVariable) continue;
    // E.g. with PATH=/bin in the caller and overrides {"PATH=/opt"}, the caller's PATH is skipped
    // and "PATH=/opt" is appended at the end.
    if (std::any_of(overrides.begin(), overrides.end(),
                    [&](const std::string& o) { return nameOf(o) == name; }))
      continue;
    env.emplace_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The order is the running program's folder, then ".", then PATH. E.g. "/opt/x/launch" gives
// "/opt/x", and "/launch" gives "/" rather than an empty prefix. An empty program path adds no
// folder.
std::vector<std::string> DefaultSearchDirs() {
  std::vector<std::string> dirs;
  const std::string& self = RunningProgramPath();
  size_t slash = self.rfind('/');
  if (slash != std::string::npos) dirs.push_back(slash == 0 ? "/" : self.substr(0, slash));
  dirs.push_back(".");
  for (auto& d : PathFolders()) dirs.push_back(std::move(d));
  return dirs;
}

}  // namespace

std::vector<std::string> PathFolders() {
  std::vector<std::string> out;
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to this fixed list. Empty fields are skipped, so "/bin::/usr/bin:"
  // yields two folders.
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) out.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

// Delegates to move assignment; the members first take their defaults, so pid_ starts at -1.
TProcess::TProcess(TProcess&& other) noexcept {
  *this = std::move(other);
}

// The moved-from handle gets pid -1, so WaitProcess and EndProcessGroup treat it as nothing to
// wait for or end.
TProcess& TProcess::operator=(TProcess&& other) noexcept {
  if (this != &other) {
    pid_ = other.pid_;
    pidFd_ = std::move(other.pidFd_);
    ended_ = other.ended_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
  }
  return *this;
}

// Records the outcome once; after that ended_ short-circuits, so waitpid is never called again on
// a number another process may hold by then. With block false, r == 0 means the process is still
// running.
bool TProcess::Reap(bool block) {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  // E.g. exit(3) gives 3, and death by SIGKILL (9) gives 137.
  ended_ = true;
  if (r < 0)
    exitCode_ = -1;  // reaped elsewhere (SIGCHLD ignored): ended, code unknown
  else if (WIFEXITED(status))
    exitCode_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exitCode_ = 128 + WTERMSIG(status);
  return true;
}

// With a pidfd, poll reports it readable once the process exits, and the blocking Reap then
// returns at once; without one, Reap is polled with back-off.
WaitResult WaitProcess(TProcess& p, uint32_t timeoutMs) {
  if (p.pid_ <= 0) return WaitResult::kFailed;
  if (p.ended_) return WaitResult::kEnded;
  // kInfinite goes straight to a blocking waitpid and never times out.
  if (timeoutMs == kInfinite) return p.Reap(true) ? WaitResult::kEnded : WaitResult::kFailed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (p.pidFd_.Valid()) {
    for (;;) {
      // The time left is recomputed each round, so an EINTR restart does not stretch the wait past
      // the deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd pfd{p.pidFd_.Get(), POLLIN, 0};
      // The clamp keeps a long timeout within poll's int range and turns a past deadline into 0,
      // which returns at once.
      int r = ::poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) break;  // fall back to polling below
      if (r > 0) return p.Reap(true) ? WaitResult::kEnded : WaitResult::kFailed;
      // Checked after poll, so a deadline already past still gets one look without waiting.
      if (left <= 0) return WaitResult::kTimedOut;
    }
  }
  // The sleeps run 1, 2, 4 ms and so on, capped at 50 and never past the deadline; e.g. a 10 ms
  // timeout sleeps 1, 2, 4, then 3 ms.
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (p.Reap(false)) return WaitResult::kEnded;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitResult::kTimedOut;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(50));
  }
}

void EndProcessGroup(TProcess& p, uint32_t graceMs) {
  // The negative pid below addresses the process group the child leads since the setsid in
  // ChildExec.
  if (p.pid_ <= 0 || p.ended_) return;
  // Until the process is reaped its number cannot be taken by another, so the group it leads
  // is still its own.
  ::kill(-p.pid_, SIGTERM);
  bool reapedElsewhere = false;  // SIGCHLD ignored: its number may be another's by now
  // WNOWAIT looks without reaping, so the number stays reserved for the SIGKILL below. With
  // WNOHANG a running child leaves info zeroed, so si_pid matches only after the process has
  // exited.
  auto exited = [&p, &reapedElsewhere] {
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(p.pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) reapedElsewhere = true;
    return r < 0 || info.si_pid == p.pid_;
  };
  // A graceMs of 0 still makes one check before the kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (!exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Skipped when the number may already belong to another process, whose group must not be
  // signalled.
  if (!reapedElsewhere) {
    ::kill(-p.pid_, SIGKILL);
    ::kill(p.pid_, SIGKILL);  // in case it was stopped before it had a group of its own
  }
  // The blocking reap records the exit code; after a reap elsewhere it only marks the process
  // ended, with code -1.
  p.Reap(true);
}

std::optional<TProcess> StartProcess(std::u16string_view commandLine,
                                     std::u16string_view currentDir, std::string* error) {
  return StartProcessSearching(commandLine, currentDir, DefaultSearchDirs(), error);
}

std::optional<TProcess> StartProcessSearching(std::u16string_view commandLine,
                                              std::u16string_view currentDir,
                                              const std::vector<std::string>& searchDirs,
                                              std::string* error) {
  // Narrow gives the narrow string FindProgram works on.
  std::string line = Narrow(commandLine);
  std::optional<FoundProgram> found = FindProgram(line, searchDirs);
  if (!found) {
    if (error) *error = "cannot find the program of the command line: " + line;
    return std::nullopt;
  }
  ExecPlan plan;
  plan.dir = ToNativePath(currentDir);
  plan.env = ChildEnvironment({});
  // ChildEnvironment has already removed any inherited marker, so the entry added here is the only
  // one. argv[0] is only a label.
  if (EndsWithNoCase(found->path, ".cmd") || EndsWithNoCase(found->path, ".bat")) {
    // The child resolves this link at execve, and it still reaches this program's binary after the
    // file has been moved.
    plan.file = "/proc/self/exe";
    plan.argv = {"rivu-script-runner", found->path};
    plan.env.push_back(std::string(kRunScriptVariable) + "=" + found->path);
  } else if (IsWindowsProgram(found->path)) {
    // wine is looked for on PATH only, not in searchDirs.
    std::optional<std::string> wine = FindOnPath("wine");
    if (!wine) {
      if (error) *error = found->path + ": a Windows program, and wine is not installed";
      return std::nullopt;
    }
    plan.file = *wine;
    plan.argv = {*wine, found->path};
  } else {
    plan.file = found->path;
    plan.argv = {found->path};
  }
  // The command line's arguments follow whatever argv prefix the file kind chose.
  for (auto& a : found->args) plan.argv.push_back(std::move(a));
  return Launch(std::move(plan), error);
}

std::optional<TProcess> StartProgram(const std::vector<std::string>& argv,
                                     std::u16string_view currentDir, const TStartOptions& options,
                                     std::string* error) {
  // An empty argv or an empty program name fails before any fork.
  if (argv.empty() || argv.front().empty()) {
    if (error) *error = "no program to start";
    return std::nullopt;
  }
  ExecPlan plan;
  // Passed to execve as it is, after the chdir, so a relative name resolves against the new
  // working directory and PATH is not searched.
  plan.file = argv.front();
  plan.argv = argv;
  plan.env = ChildEnvironment(options.environment);
  plan.dir = ToNativePath(currentDir);
  plan.outputFile = options.outputFile;
  return Launch(std::move(plan), error);
}

std::optional<FoundProgram> FindCommandLineProgram(std::u16string_view commandLine) {
  return FindProgram(Narrow(commandLine), DefaultSearchDirs());
}

}  // namespace rivu
