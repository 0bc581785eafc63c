#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/nginx_server.h"
#include "support/run_tool.h"

namespace rivu::test {

bool LocalPortAccepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

bool IsExecutable(const std::string& program) {
  return access(program.c_str(), X_OK) == 0;
}

int ServerProcess::StartOnFreePort(const std::string& name,
                                   const std::function<void(int port)>& configure,
                                   const std::vector<std::string>& check,
                                   const std::vector<std::string>& run,
                                   const std::filesystem::path& outputFile,
                                   const std::filesystem::path& log) {
  std::string lastOutput;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = FreeLocalPort();
    configure(port);
    const ToolResult checked = RunTool(check);
    if (checked.exitCode != 0)
      throw std::runtime_error(name + " refuses its configuration: " + checked.output);
    if (Start(run, port, outputFile)) return port;
    lastOutput = ReadFileBytes(outputFile) + ReadFileBytes(log);
  }
  throw std::runtime_error(name + " did not start: " + lastOutput);
}

bool ServerProcess::Start(const std::vector<std::string>& argv, int port,
                          const std::filesystem::path& outputFile) {
  Stop();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string output = outputFile.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (LocalPortAccepts(port)) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void EndChild(pid_t pid, int signal, std::chrono::seconds grace) {
  kill(pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;  // only the program this object started
  EndChild(pid_, SIGTERM, std::chrono::seconds(10));
  pid_ = -1;
}

}  // namespace rivu::test
