#pragma once
// A tiny misbehaving HTTP server for the tests: it accepts connections on 127.0.0.1 (each served
// on a thread of its own) and answers each request with whatever bytes the test hands it, then does
// what the test says (close early, stall, reset). For the hostile cases a real server will not
// produce.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rivu::test {

class RawHttpServer {
 public:
  // Called once per connection with the connected socket and the head of its first request
  // ("GET /path HTTP/1.1\r\nHost: ...\r\n\r\n"); the handler writes what it wants. The connection
  // is closed when the handler returns.
  using Handler = std::function<void(int fd, const std::string& requestHead)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // True until the server is destroyed; handlers that stall poll it.
  bool running() const { return !stopping_.load(); }

  // Writes all of `bytes` to `fd`, ignoring errors.
  static void Send(int fd, const std::string& bytes);
  // Waits until the client closes the connection or `timeoutMs` pass, reading and dropping
  // whatever it sends meanwhile.
  static void WaitForPeerClose(int fd, int timeoutMs);
  // Closes with a TCP reset instead of an orderly shutdown.
  static void Reset(int fd);

 private:
  void Serve();

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // one per accepted connection, joined at the end
};

}  // namespace rivu::test
