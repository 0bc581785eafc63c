#pragma once
// A real apache2 (Debian's package) on 127.0.0.1 for the tests: a free port, its own
// configuration, document root, pid file and logs in a temporary folder, run in the foreground
// (-DFOREGROUND, the event MPM) and stopped with the object. Run as root it serves through the
// user nobody, as the system's apache serves through www-data: the folder is readable by all.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/nginx_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace rivu::test {

class ApacheServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/apache2";
  static bool Installed() { return IsExecutable(kProgram); }

  // HTTPS (mod_ssl) instead of HTTP, with HTTP/2 offered (mod_http2, "Protocols h2
  // http/1.1") when `http2` is set; the files as for nginx (support/test_ca.h).
  using Tls = NginxServer::Tls;

  // `extraConfig` follows the minimal configuration at the server's top level
  // ("RedirectMatch 404 /\\.", "SetOutputFilter DEFLATE", ...); mod_alias, mod_deflate,
  // mod_filter, mod_env and mod_headers are loaded. Throws std::runtime_error with apache's
  // own words when the configuration is refused or the server does not start.
  explicit ApacheServer(const std::string& extraConfig = "",
                        const std::optional<Tls>& tls = std::nullopt);

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base_url() const { return (tls_ ? "https://" : "http://") + host(); }
  const std::filesystem::path& root() const { return root_; }

  // One access-log line per request.
  struct Request {
    std::string uri;  // the path, without the query string
    int status = 0;
    uint64_t bodyBytes = 0;       // the bytes of the body sent
    std::string protocol;         // "HTTP/1.1", "HTTP/2.0"
    std::string range;            // the Range header, "" when none
    std::string contentEncoding;  // of the answer, "" when none
  };
  std::vector<Request> Requests() const;
  void ClearRequests() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  int port_ = 0;
  bool tls_ = false;
  ServerProcess process_;
};

}  // namespace rivu::test
