#include "hostile/mirror_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace rivu::test {
namespace {

// The path of a request line "GET /path HTTP/1.1"; "" when there is none.
std::string RequestPath(const std::string& head) {
  size_t start = head.find(' ');
  if (start == std::string::npos) return {};
  size_t end = head.find(' ', start + 1);
  if (end == std::string::npos) return {};
  return head.substr(start + 1, end - start - 1);
}

// The head of the next request on a kept-alive connection; "" when the client is done, has
// been silent for 3 s, or the server is stopping (then at once, so that a test ends without
// waiting on its client's idle connections).
std::string NextHead(int fd, const RawHttpServer& server) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    for (int waited = 0; ready == 0 && waited < 3000 && server.running(); waited += 50)
      ready = poll(&p, 1, 50);
    if (ready <= 0) return {};
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
}

}  // namespace

MirrorServer::MirrorServer(std::string root, Override override)
    : root_(std::move(root)),
      override_(std::move(override)),
      raw_([this](int fd, const std::string& head) { Serve(fd, head); }) {}

std::string MirrorServer::Response(const std::string& body, const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: keep-alive\r\n\r\n" + body;
}

void MirrorServer::Serve(int fd, std::string head) {
  while (!head.empty() && raw_.running()) {
    std::string path = RequestPath(head);
    if (override_ && override_(fd, path)) return;
    std::filesystem::path file = root_ + path;
    if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file))
      RawHttpServer::Send(fd, Response("not here", "404 Not Found"));
    else
      RawHttpServer::Send(fd, Response(ReadFileBytes(file)));
    head = NextHead(fd, raw_);
  }
}

}  // namespace rivu::test
