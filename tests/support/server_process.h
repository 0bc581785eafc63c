#pragma once
// A server program of the tests (apache2, squid) run in the foreground as a child of the test:
// started on a port of 127.0.0.1, waited for until that port accepts, and ended by its
// process id with the object, never by its name.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rivu::test {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Runs `argv` (argv[0] a full path) with its output to `outputFile`, and waits up to 20 s
  // for 127.0.0.1:`port` to accept. False when the program ended or the port never accepted
  // (the program is then ended).
  bool Start(const std::vector<std::string>& argv, int port,
             const std::filesystem::path& outputFile);
  // Starts `name` on a free port of 127.0.0.1, picking another a few times (a program may take
  // the port before the server binds it): `configure` writes the configuration for the port,
  // `check` must accept it (a refused one fails at once), and `run` serves it with its output
  // to `outputFile`. Returns the port. Throws std::runtime_error, with that output and `log`
  // when the server never started.
  int StartOnFreePort(const std::string& name, const std::function<void(int port)>& configure,
                      const std::vector<std::string>& check, const std::vector<std::string>& run,
                      const std::filesystem::path& outputFile, const std::filesystem::path& log);
  // Sends SIGTERM and waits for the program to end (SIGKILL after 10 s). Nothing when it is not
  // running.
  void Stop();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Sends `signal` to the child `pid` and waits for it to end, SIGKILL after `grace`.
void EndChild(pid_t pid, int signal, std::chrono::seconds grace);

// Whether 127.0.0.1:`port` accepts a connection now.
bool LocalPortAccepts(int port);

// Whether `program` exists and may be run.
bool IsExecutable(const std::string& program);

}  // namespace rivu::test
