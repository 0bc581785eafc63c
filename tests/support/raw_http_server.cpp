/*
 * Serves hand-written responses on a loopback port. The constructor binds an ephemeral port and
 * starts Serve, which accepts connections and gives each one a thread that reads the request head
 * and calls the handler. The destructor sets stopping_, which Serve and the head-reading loop
 * check every 50 to 100 ms, then joins every thread.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rivu::test {

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads back which port it chose.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 16) != 0)
    throw std::runtime_error("raw server: cannot listen");
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  // Serve's thread is joined first, since only it appends to connections_; a handler that never
  // returns keeps the destructor waiting.
  for (std::thread& t : connections_) t.join();
  close(listen_fd_);
}

void RawHttpServer::Send(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void RawHttpServer::WaitForPeerClose(int fd, int timeoutMs) {
  char buf[4096];
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

void RawHttpServer::Reset(int fd) {
  // A zero linger time makes the close that follows the handler send a reset.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void RawHttpServer::Serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Each connection on its own thread, as a real server serves several clients at once.
    connections_.emplace_back([this, fd] {
      // Read the request head (up to the blank line).
      std::string head;
      char buf[4096];
      // Reads until the blank line or 64 KiB, waiting up to 5 s for each chunk; the handler gets
      // whatever arrived, even an empty head.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd q{fd, POLLIN, 0};
        int ready = 0;
        for (int waited = 0; ready == 0 && waited < 5000 && !stopping_; waited += 50)
          ready = poll(&q, 1, 50);
        if (ready <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      handler_(fd, head);
      close(fd);
    });
  }
}

}  // namespace rivu::test
