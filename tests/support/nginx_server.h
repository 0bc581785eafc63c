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
    // Offer HTTP/2 as well (ALPN "h2"; a client that does not ask for it still gets HTTP/1.1).
    bool http2 = false;
  };

  // `extraServerConfig` is placed inside the server block (locations, returns, ...),
  // `extraHttpConfig` before it in the http block (limit_conn_zone, proxy_cache_path, ...).
  explicit NginxServer(const std::string& extraServerConfig = "",
                       std::optional<Tls> tls = std::nullopt,
                       const std::string& extraHttpConfig = "");
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string host() const;
  // "http://127.0.0.1:PORT", or "https://127.0.0.1:PORT" with TLS
  std::string base_url() const;
  // The folder of its configuration, logs and temporary files.
  const std::filesystem::path& folder() const { return dir_.path(); }
  // The document root.
  const std::filesystem::path& root() const { return root_; }
  // Writes a file below the document root.
  std::filesystem::path Put(const std::string& relative, const std::string& content) const;

  // Ends the server at once (open connections are cut), as a server that dies mid-transfer.
  void Stop();
  // Stops the server and starts it again on the same port with the same configuration.
  void Restart();

  // One access-log line per request: "URI STATUS CONNECTION_SERIAL REQUEST_NUMBER HOST
  // BODY_BYTES PROTOCOL END_MSEC REQUEST_TIME "RANGE"".
  struct Request {
    std::string uri;
    int status = 0;
    long connection = 0;  // the connection's serial: HTTP/2 streams of one connection share it
    long connectionRequest = 0;
    std::string host;        // the Host header's name ($host)
    uint64_t bodyBytes = 0;  // the bytes of the body sent
    std::string protocol;    // "HTTP/1.1", "HTTP/2.0", ...
    // When nginx read the request's first bytes and when it logged the request (after handing
    // the last byte of the answer to the socket), in milliseconds of the wall clock.
    int64_t startMs = 0;
    int64_t endMs = 0;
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

// The largest number of `requests` that nginx was serving at one moment. Each request spans
// [startMs, endMs], both ends included, so requests that came in the same millisecond overlap;
// requests of one HTTP/1.x connection follow one another and count once together. Meant for a
// server behind a link with a round trip of several milliseconds (support/link_relay.h), where
// the requests a client sends in a row arrive together.
int MaxRequestsInFlight(const std::vector<NginxServer::Request>& requests);

// A port that was free a moment ago on 127.0.0.1.
int FreeLocalPort();

}  // namespace rivu::test
