#pragma once
// Runs a command-line tool (looked up on PATH) to its end, for tests that prepare files with
// real tools (openssl, ...): standard input empty, standard output and error captured together.
#include <string>
#include <vector>

namespace rivu::test {

struct ToolResult {
  int exitCode = -1;   // -1 when it could not be started or did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

ToolResult RunTool(const std::vector<std::string>& argv);

// The same with standard output and standard error kept apart, for tests of what goes to which.
struct ToolStreams {
  int exitCode = -1;  // as in ToolResult
  std::string out;    // standard output
  std::string err;    // standard error
};
ToolStreams RunToolApart(const std::vector<std::string>& argv);

// Runs the tool and throws std::runtime_error with its output unless it exits with 0.
std::string RunToolOrThrow(const std::vector<std::string>& argv);

// Runs a shell command line to its end; `output` is its standard output alone (the command
// sends standard error where it likes: "2>&1", "2>FILE").
ToolResult RunShellCommand(const std::string& command);

}  // namespace rivu::test
