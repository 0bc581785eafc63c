#pragma once
// A patch server that misbehaves on purpose: it serves the files below a document root (the
// tree a PatchServer published) over plain HTTP/1.1 with keep-alive, and hands chosen request
// paths to the test, which answers them however it likes (stall, reset, lie about the length,
// redirect elsewhere).
#include <functional>
#include <string>

#include "support/raw_http_server.h"

namespace rivu::test {

class MirrorServer {
 public:
  // Called for every request with the connected socket and the request path ("/zv/live/a.zip").
  // Returns true when it answered; the connection is then closed.
  using Override = std::function<bool(int fd, const std::string& path)>;

  MirrorServer(std::string root, Override override);

  // "127.0.0.1:PORT", for PatchHost.
  std::string host() const { return "127.0.0.1:" + std::to_string(raw_.port()); }

  // A well-formed answer with the whole body.
  static std::string Response(const std::string& body, const std::string& status = "200 OK");

 private:
  void Serve(int fd, std::string head);

  std::string root_;
  Override override_;
  RawHttpServer raw_;
};

}  // namespace rivu::test
