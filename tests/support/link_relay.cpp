/*
 * Starts the relay program as a child process, passing the server's port, the line's settings and
 * a count file in its own temporary directory. It then reads the listening port from the first
 * line the child prints. The scheme is taken from the server's URL, so base_url keeps http or
 * https. Stop sends SIGTERM and waits for the child, and Connections reads back the count the
 * relay rewrites at each accepted connection.
 */
#include "support/link_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace rivu::test {

LinkRelay::LinkRelay(const NginxServer& server, Line line) {
  const std::string url = server.base_url();
  scheme_ = url.substr(0, url.find("://"));
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string countFile = (dir_.path() / "connections").string();
  const std::vector<std::string> args = {RIVU_LINK_RELAY_EXE,
                                         "--target",
                                         std::to_string(server.port()),
                                         "--rtt",
                                         std::to_string(line.rttMs),
                                         "--rate",
                                         std::to_string(line.bytesPerSecond),
                                         "--count-file",
                                         countFile};
  std::vector<char*> argv;  // made before fork: the child of a threaded test only execs
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the destructors and exit handlers the child
    // inherited from the test process.
    _exit(127);
  }
  // Closing the parent's write end lets the read below end at end of file if the child exits
  // without printing, instead of blocking.
  close(out[1]);
  // The first line is the port, printed once the relay listens.
  std::string text;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') text += c;
  close(out[0]);
  // Text that is empty or not a number leaves port_ at 0, which the check below takes as failure.
  std::from_chars(text.data(), text.data() + text.size(), port_);
  if (pid_ < 0 || port_ <= 0) {
    Stop();
    throw std::runtime_error("rivu-link-relay did not start (" RIVU_LINK_RELAY_EXE ")");
  }
}

LinkRelay::~LinkRelay() {
  Stop();
}

void LinkRelay::Stop() {
  if (pid_ <= 0) return;  // only the relay this object started
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string LinkRelay::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string LinkRelay::base_url() const {
  return scheme_ + "://" + host();
}

int LinkRelay::Connections() const {
  const std::string text = ReadFileBytes(dir_.path() / "connections");
  int n = 0;
  // Text that does not start with a number leaves n at 0.
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

}  // namespace rivu::test
