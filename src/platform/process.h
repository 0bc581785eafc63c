#pragma once
// Starting and waiting for other programs, the way the launcher's Windows command lines expect.
//
// StartProcess takes a command line by Windows' rules (command_line.h): the program is its
// first token, quoted or not; an unquoted program with blanks is looked for at each blank
// from the left. "\" and "/" both separate folders. A program named without a folder is
// looked for in the running program's folder, then the caller's current directory, then
// PATH; one with a folder is taken relative to the caller's current directory (not the new
// process's). A name without an extension is tried as it is and then with ".exe". The
// arguments that follow are split by the Microsoft C runtime's rules.
//
// What runs depends on the file:
// - ".cmd" / ".bat" (any case): our script runner (script_runner.h). It is this very program,
//   started again through /proc/self/exe with RIVU_RUN_SCRIPT=<script path> in its
//   environment: a start-up hook in this library (process.cpp) sees the marker, removes it,
//   runs the script and ends the process before main. So the runner needs no file of its own
//   and works when the installation folder holds only the launcher, and even after the
//   launcher's file has been moved or deleted. Every program that can start processes links
//   this file and so carries the runner.
// - a file starting with "MZ" (a Windows program): through `wine` when wine is on PATH, else
//   the start fails (the game start runs its Windows client through StartProgram instead,
//   with a runner and prefix of its own choosing);
// - anything else (a native program, a "#!" script): started directly.
//
// The new process gets its own session (it outlives the caller and its terminal), /dev/null
// as standard input, output and error (there is no console window), no inherited file
// descriptors, default signal handling, the caller's environment, and `currentDir` as its
// working directory (empty: the caller's). A failure to start — no such program, a folder
// that cannot be entered, exec refused — is reported as a failed start with its reason,
// never as a started process.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_search.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace rivu {

// No time limit for WaitProcess (Windows' INFINITE).
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { kEnded, kTimedOut, kFailed };

// A started process. Dropping the handle neither ends nor waits for the process.
class TProcess {
 public:
  TProcess(pid_t pid, UniqueFd pidFd) : pid_(pid), pidFd_(std::move(pidFd)) {}
  TProcess(TProcess&& other) noexcept;
  TProcess& operator=(TProcess&& other) noexcept;

  pid_t Pid() const { return pid_; }
  bool Ended() const { return ended_; }
  // After the process ended: its exit code, or 128 + the signal that ended it; -1 unknown.
  int ExitCode() const { return exitCode_; }

 private:
  friend WaitResult WaitProcess(TProcess& process, uint32_t timeoutMs);
  friend void EndProcessGroup(TProcess& process, uint32_t graceMs);
  bool Reap(bool block);

  pid_t pid_ = -1;
  UniqueFd pidFd_;
  bool ended_ = false;
  int exitCode_ = -1;
};

// Starts `commandLine` (see above). On failure returns nullopt and, when `error` is given,
// the reason.
std::optional<TProcess> StartProcess(std::u16string_view commandLine,
                                     std::u16string_view currentDir, std::string* error = nullptr);
// The same with the folders a program named without a folder is looked for in, in order.
std::optional<TProcess> StartProcessSearching(std::u16string_view commandLine,
                                              std::u16string_view currentDir,
                                              const std::vector<std::string>& searchDirs,
                                              std::string* error = nullptr);

// What a process started by StartProgram gets besides the caller's environment.
struct TStartOptions {
  // "NAME=value" entries put into the new process's environment, replacing the caller's value
  // of NAME when it has one.
  std::vector<std::string> environment;
  // When not empty: the new process's standard output and error go to this file, emptied at
  // the start and written in append mode, instead of /dev/null (standard input stays
  // /dev/null). The file is created with mode 0600; its folder must exist. A file that cannot
  // be opened leaves the output on /dev/null: keeping the output never fails a start.
  std::string outputFile;
};

// Starts the program `argv[0]`, a native path taken as it is (no search, no ".exe", no runner
// for Windows programs or command scripts), with `argv` as its arguments and `currentDir` as
// its working directory, in the same way as StartProcess otherwise (own session, no console,
// no inherited descriptors, a failure to start reported as such).
std::optional<TProcess> StartProgram(const std::vector<std::string>& argv,
                                     std::u16string_view currentDir, const TStartOptions& options,
                                     std::string* error = nullptr);

// The program a command line names and its arguments, found exactly as StartProcess finds them;
// nullopt when there is none.
std::optional<FoundProgram> FindCommandLineProgram(std::u16string_view commandLine);

// True when the file at `path` starts with "MZ", the mark of a Windows program.
bool IsWindowsProgram(const std::string& path);

// Waits until the process ends or `timeoutMs` milliseconds pass (kInfinite: no limit).
WaitResult WaitProcess(TProcess& process, uint32_t timeoutMs);

// Ends a started process together with the processes it started in its own process group
// (every start gives the new process a session and group of its own): the group is sent
// SIGTERM, and when the process has not ended after `graceMs`, SIGKILL; the group gets SIGKILL
// once more while the ended process still holds its number, so that nothing of it outlives
// the call; then the process is reaped. A process that already ended is left as it is.
void EndProcessGroup(TProcess& process, uint32_t graceMs);

// The folders of $PATH, in order.
std::vector<std::string> PathFolders();

// The environment variable that makes a program of ours run a script instead of itself.
inline constexpr char kRunScriptVariable[] = "RIVU_RUN_SCRIPT";

}  // namespace rivu
