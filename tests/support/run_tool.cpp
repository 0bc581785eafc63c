/*
 * Runs command-line tools for the tests. Run spawns a program found on PATH, with its output
 * written to files in a scratch folder. RunTool, RunToolApart and RunToolOrThrow read those files
 * back after the program ends. RunShellCommand instead goes through the shell with popen and
 * collects only standard output.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/temp_dir.h"

// The current environment, passed on to the spawned program.
extern char** environ;

namespace rivu::test {

namespace {

// Runs `argv` to its end with empty standard input, standard output into the file `outPath` and
// standard error into `errPath` (into the same file when it is empty); the exit code, -1 when
// the tool could not be started or did not exit normally.
int Run(const std::vector<std::string>& argv, const std::string& outPath,
        const std::string& errPath) {
  // posix_spawnp takes non-const char pointers, so the arguments are copied into strings that
  // outlive the call.
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (errPath.empty()) {
    // File actions apply in order, so this runs after stdout is opened and descriptor 2 shares
    // that file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  int exitCode = -1;
  pid_t pid = 0;
  if (!raw.empty() && raw[0] &&
      posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
    int status = 0;
    // Retries until waitpid reports the child, for example after it is interrupted by a signal.
    while (waitpid(pid, &status, 0) < 0) {
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return exitCode;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv) {
  TempDir scratch;
  const std::string outPath = (scratch.path() / "output").string();
  ToolResult result;
  result.exitCode = Run(argv, outPath, "");
  // The output is read while scratch is still in scope.
  result.output = ReadFileBytes(outPath);
  return result;
}

ToolStreams RunToolApart(const std::vector<std::string>& argv) {
  TempDir scratch;
  const std::string outPath = (scratch.path() / "stdout").string();
  const std::string errPath = (scratch.path() / "stderr").string();
  ToolStreams result;
  result.exitCode = Run(argv, outPath, errPath);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

std::string RunToolOrThrow(const std::vector<std::string>& argv) {
  ToolResult result = RunTool(argv);
  if (result.exitCode != 0) {
    std::string command;
    // The command in the message is the arguments joined with single spaces, without quoting.
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    throw std::runtime_error(command + " failed (" + std::to_string(result.exitCode) +
                             "): " + result.output);
  }
  return result.output;
}

ToolResult RunShellCommand(const std::string& command) {
  ToolResult result;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(p);
  // A command ended by a signal gives -1, as in Run.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace rivu::test
