#pragma once
// A real nginx on 127.0.0.1 for the tests: a free port, a temporary configuration, document
// root and logs, started in the foreground and stopped with the object.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rivu::test {

class NginxServer {
 public:
  // HTTPS instead of HTTP: the certificate chain and key (PEM files) the server presents, such
  // as those of support/test_ca.h.
  struct Tls {
    std::string certificateFile;
    std::string keyFile;
  };

  // `extraServerConfig` is placed inside the server block (locations, returns, ...).
  explicit NginxServer(const std::string& extraServerConfig = "",
                       std::optional<Tls> tls = std::nullopt);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string host() const;
  // "http://127.0.0.1:PORT", or "https://127.0.0.1:PORT" with TLS
  std::string base_url() const;
  // The document root.
  const std::filesystem::path& root() const { return root_; }
  // Writes a file below the document root.
  std::filesystem::path Put(const std::string& relative, const std::string& content) const;

  // Ends the server at once (open connections are cut), as a server that dies mid-transfer.
  void Stop();
  // Stops the server and starts it again on the same port with the same configuration.
  void Restart();

  // One access-log line per request: "URI STATUS CONNECTION_SERIAL REQUEST_NUMBER HOST
  // BODY_BYTES "RANGE"".
  struct Request {
    std::string uri;
    int status = 0;
    long connection = 0;
    long connectionRequest = 0;
    std::string host;  // the Host header's name ($host)
    uint64_t bodyBytes = 0;  // the bytes of the body sent
    std::string range;  // the Range header, "" when none
  };
  std::vector<Request> Requests() const;
  void ClearRequests() const;

 private:
  // Starts nginx with the written configuration; false when it did not come up.
  bool Launch();

  TempDir dir_;
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// A port that was free a moment ago on 127.0.0.1.
int FreeLocalPort();

}  // namespace rivu::test
