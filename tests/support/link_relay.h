#pragma once
// A link of a given round trip and capacity in front of a test nginx: rivu-link-relay started
// on a free port of 127.0.0.1 and ended with the object (at once, its connections cut). A
// client that talks to host() instead of the server's own address sees the server as across
// that line: every byte half a round trip late each way, a new connection's first bytes one
// round trip later still (the handshake), and the answers of all connections together no
// faster than the line's rate.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace rivu::test {

class LinkRelay {
 public:
  struct Line {
    int rttMs = 20;
    uint64_t bytesPerSecond = 0;  // from the server to the clients, all together; 0: no cap
  };

  // Starts the relay in front of `server` (which must outlive it). Throws std::runtime_error
  // when it does not come up.
  LinkRelay(const NginxServer& server, Line line);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT", for RIVU_PATCH_HOST and the launcher's server list.
  std::string host() const;
  // The server's base URL with the relay's address: "http(s)://127.0.0.1:PORT".
  std::string base_url() const;
  // The connections the relay has accepted so far.
  int Connections() const;
  // Ends the relay at once; open connections are cut.
  void Stop();

 private:
  TempDir dir_;
  std::string scheme_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace rivu::test
