#pragma once
// A real squid (Debian's package) on 127.0.0.1 as a forward proxy for the tests: plain HTTP
// requests and CONNECT tunnels to any port, for clients of 127.0.0.1 alone, nothing cached
// (`cache deny all`, no disk cache). Its own port, configuration, pid file and logs live in a
// temporary folder; it runs in the foreground (-N) and is stopped with the object. Run as root
// it works as the user nobody (squid refuses to work as root): its folder is open to all.
#include <optional>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace rivu::test {

class SquidProxy {
 public:
  static constexpr const char* kProgram = "/usr/sbin/squid";
  static bool Installed() { return IsExecutable(kProgram); }

  // A proxy that asks for this user name and password (Basic, checked by squid's
  // basic_ncsa_auth against a password file of its own) before it forwards anything.
  struct Login {
    std::string user;
    std::string password;
  };

  // Throws std::runtime_error with squid's own words when `squid -k parse` refuses the
  // configuration or squid does not start.
  explicit SquidProxy(std::optional<Login> login = std::nullopt);

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // "http://127.0.0.1:PORT", or with the login "http://USER:PASSWORD@127.0.0.1:PORT".
  std::string url() const { return "http://" + host(); }
  std::string url(const Login& login) const {
    return "http://" + login.user + ":" + login.password + "@" + host();
  }

  // What it was asked, one access-log line a request: "METHOD URL STATUS", e.g.
  // "GET http://127.0.0.1:4000/zv/live/update.crc.zip 200", "CONNECT 127.0.0.1:4001 200".
  std::vector<std::string> Requests() const;

  // Ends squid: its port no longer accepts.
  void Stop() { process_.Stop(); }

 private:
  TempDir dir_;
  int port_ = 0;
  ServerProcess process_;
};

}  // namespace rivu::test
