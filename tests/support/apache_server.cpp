/*
 * Runs a private apache2 for tests. The constructor writes a configuration into a temporary folder
 * and hands ServerProcess one argument list to check it (-t) and one to run it in the foreground.
 * Requests reads back the custom access log that this configuration defines, and ClearRequests
 * empties that log between the phases of a test. The LogFormat line and the parser in Requests are
 * a pair: path, status, body bytes and protocol come first, then Range and Content-Encoding in
 * quotes.
 */
#include "support/apache_server.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace rivu::test {
namespace {

namespace fs = std::filesystem;

// Strips one pair of surrounding quotes, then maps apache's "-" (no value) to "". For example,
// "\"bytes=0-99\"" gives "bytes=0-99" and "\"-\"" gives "". Text that is shorter than two
// characters, or not quoted at both ends, is kept as it is.
std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text == "-" ? "" : text;
}

}  // namespace

ApacheServer::ApacheServer(const std::string& extraConfig, const std::optional<Tls>& tls)
    : tls_(tls.has_value()) {
  // This check comes first, so a missing package fails with a hint instead of a failed start.
  if (!Installed()) throw std::runtime_error("apache2 is not installed (run ./scripts/deps)");
  root_ = dir_.path() / "root";
  fs::create_directories(root_);
  // The workers (nobody when started as root) read the document root.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const std::string d = dir_.str();
  const std::string modules = "/usr/lib/apache2/modules/";
  // Writes apache2.conf in full for the given port; the ofstream truncates, so a second call
  // leaves no line from an earlier port.
  const auto configure = [&](int port) {
    std::ofstream conf(dir_.path() / "apache2.conf");
    conf << "ServerRoot " << d << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << port << "\n"
         << "PidFile " << d << "/apache2.pid\nDefaultRuntimeDir " << d << "\n"
         << "ErrorLog " << d << "/error.log\nLogLevel warn\n";
    // Only as root; the user and group lines go with the permissions set on the folder above.
    if (geteuid() == 0) conf << "User nobody\nGroup nogroup\n";
    for (const char* module : {"mpm_event", "authz_core", "mime", "dir", "alias", "filter",
                               "deflate", "env", "headers"}) {
      conf << "LoadModule " << module << "_module " << modules << "mod_" << module << ".so\n";
    }
    // SSLEngine is set at the server's top level, so the only listener speaks HTTPS; HTTP/2 is
    // offered only together with TLS.
    if (tls) {
      conf << "LoadModule ssl_module " << modules << "mod_ssl.so\n"
           << "SSLEngine on\nSSLCertificateFile " << tls->certificateFile << "\n"
           << "SSLCertificateKeyFile " << tls->keyFile << "\n";
      if (tls->http2) {
        conf << "LoadModule http2_module " << modules << "mod_http2.so\n"
             << "Protocols h2 http/1.1\n";
      }
    }
    // Range and Content-Encoding are written in quotes, so an absent header still fills exactly
    // one field for the parser. extraConfig is written last, after every line above.
    conf << "TypesConfig /etc/mime.types\n"
         << "DocumentRoot " << root_.string() << "\n"
         << "<Directory " << root_.string() << ">\n  Require all granted\n</Directory>\n"
         << "LogFormat \"%U %>s %B %H \\\"%{Range}i\\\" \\\"%{Content-Encoding}o\\\"\" rivu\n"
         << "CustomLog " << d << "/access.log rivu\n"
         << "KeepAlive On\nMaxKeepAliveRequests 0\n"
         << extraConfig << "\n";
  };
  port_ =
      process_.StartOnFreePort("apache2", configure, {kProgram, "-t", "-f", d + "/apache2.conf"},
                               {kProgram, "-DFOREGROUND", "-f", d + "/apache2.conf"},
                               dir_.path() / "output.log", dir_.path() / "error.log");
}

// Each log line becomes one Request, in the order the file holds them.
std::vector<ApacheServer::Request> ApacheServer::Requests() const {
  // apache writes the access-log line after the answer; give it a moment to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<Request> out;
  std::ifstream log(dir_.path() / "access.log");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream ls(line);
    Request r;
    std::string bytes, range, encoding;
    ls >> r.uri >> r.status >> bytes >> r.protocol >> std::ws;
    // A body-bytes field of "-" reads as 0 instead of reaching stoull, which would throw on it.
    r.bodyBytes = bytes == "-" ? 0 : std::stoull(bytes);
    // "RANGE" "ENCODING": both quoted; a Range never holds a quote or a blank.
    ls >> range >> encoding;
    r.range = Unquoted(range);
    r.contentEncoding = Unquoted(encoding);
    out.push_back(r);
  }
  return out;
}

// Opening with trunc empties the file without removing it, so the log keeps the same path.
void ApacheServer::ClearRequests() const {
  std::ofstream(dir_.path() / "access.log", std::ios::trunc);
}

}  // namespace rivu::test
