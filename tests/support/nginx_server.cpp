/*
 * Runs a throwaway nginx for the tests. The constructor writes a configuration into a temporary
 * folder with a port from FreeLocalPort, and Launch forks nginx and polls until that port answers.
 * When nginx exits first, the constructor retries on a new port. Stop, Restart and the destructor
 * end only the child kept in pid_, which is -1 when none runs. Requests parses the access log in
 * the field order set by the log_format, and MaxRequestsInFlight turns those records into a peak
 * count.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/server_process.h"

namespace rivu::test {
namespace {

// Checks these install locations in order and returns the first executable one; PATH is not
// searched.
std::string FindNginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    if (access(p, X_OK) == 0) return p;
  throw std::runtime_error("nginx is not installed (run ./scripts/deps)");
}

// "1765620000.123" (seconds with three decimals, as nginx logs times) in milliseconds.
int64_t Milliseconds(const std::string& seconds) {
  // The part before the dot is whole seconds and up to three digits after it are milliseconds,
  // padded with zeros: "12.5" gives 12 and "500", so 12500. With no dot, the fraction stays 0.
  const auto dot = seconds.find('.');
  int64_t whole = 0, fraction = 0;
  std::from_chars(seconds.data(), seconds.data() + std::min(dot, seconds.size()), whole);
  if (dot != std::string::npos) {
    std::string digits = seconds.substr(dot + 1, 3);
    digits.resize(3, '0');
    std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
  }
  return whole * 1000 + fraction;
}

}  // namespace

int MaxRequestsInFlight(const std::vector<NginxServer::Request>& requests) {
  // An HTTP/1.x connection serves its requests one after another: its requests that touch at
  // millisecond resolution are merged into one span, so that a connection counts at most once.
  std::map<long, std::vector<std::pair<int64_t, int64_t>>> connections;
  std::vector<std::pair<int64_t, int>> events;  // (time, +1 start / -1 end)
  for (const auto& r : requests) {
    if (r.protocol.starts_with("HTTP/2")) {
      events.emplace_back(r.startMs, +1);
      events.emplace_back(r.endMs, -1);
    } else {
      connections[r.connection].emplace_back(r.startMs, r.endMs);
    }
  }
  // Sorts each connection's spans by start and merges a span starting at or before the merged end:
  // (0,10), (10,20), (30,40) become (0,20) and (30,40).
  for (auto& [connection, spans] : connections) {
    std::sort(spans.begin(), spans.end());
    std::pair<int64_t, int64_t> merged = spans.front();
    for (const auto& span : spans) {
      if (span.first <= merged.second) {
        merged.second = std::max(merged.second, span.second);
        continue;
      }
      events.emplace_back(merged.first, +1);
      events.emplace_back(merged.second, -1);
      merged = span;
    }
    events.emplace_back(merged.first, +1);
    events.emplace_back(merged.second, -1);
  }
  // Starts sort before ends of the same millisecond: both ends are included.
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    // At equal times +1 sorts before -1, so a request ending at 10 and another starting at 10
    // count as 2 at that instant.
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  int now = 0, most = 0;
  for (const auto& e : events) {
    now += e.second;
    most = std::max(most, now);
  }
  return most;
}

int FreeLocalPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the kernel pick an unused port, which getsockname reads back; the
  // socket is closed at once, so the port is only free at that moment.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

NginxServer::NginxServer(const std::string& extra, std::optional<Tls> tls,
                         const std::string& extraHttp)
    : tls_(tls.has_value()) {
  root_ = dir_.path() / "root";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(dir_.path() / "tmp");
  FindNginx();  // fails at once when nginx is missing
  const std::string d = dir_.str();

  // Five tries, each on a new port, because the chosen port can be taken before nginx binds it;
  // Launch returns false when nginx exits early.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLocalPort();
    std::ofstream conf(dir_.path() / "nginx.conf");
    if (geteuid() == 0) conf << "user root;\n";
    // Every file nginx writes (pid, logs, temporary bodies) goes under the object's folder;
    // Requests depends on this log_format's field order.
    conf << "daemon off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
         << "error_log " << d << "/error.log warn;\n"
         << "events { worker_connections 512; }\n"
         << "http {\n"
         << "  types { text/html html; text/plain txt; }\n"
         << "  default_type application/octet-stream;\n"
         << "  log_format rivu '$request_uri $status $connection $connection_requests $host "
            "$body_bytes_sent $server_protocol $msec $request_time \"$http_range\"';\n"
         << "  access_log " << d << "/access.log rivu;\n"
         << "  client_body_temp_path " << d << "/tmp/body;\n"
         << "  proxy_temp_path " << d << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/tmp/scgi;\n"
         << "  sendfile on;\n  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
         << extraHttp << "\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << (tls ? " ssl" : "")
         << (tls && tls->http2 ? " http2" : "") << ";\n";
    if (tls) {
      conf << "    ssl_certificate " << tls->certificateFile << ";\n"
           << "    ssl_certificate_key " << tls->keyFile << ";\n";
    }
    conf << "    root " << root_.string() << ";\n" << extra << "\n  }\n}\n";
    conf.close();

    if (Launch()) return;
  }
  std::ifstream log(dir_.path() / "error.log");
  std::stringstream ss;
  ss << log.rdbuf();
  throw std::runtime_error("nginx did not start: " + ss.str());
}

bool NginxServer::Launch() {
  const std::string nginx = FindNginx();
  const std::string d = dir_.str();
  pid_ = fork();
  if (pid_ == 0) {
    // In the child, standard input and output go to /dev/null and standard error is kept; if execl
    // fails, exit code 127 lets the parent's waitpid see the child end.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(nginx.c_str(), "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Polls every 20 ms for up to 15 s: it succeeds when LocalPortAccepts reports the port and fails
  // as soon as the child has exited.
  while (std::chrono::steady_clock::now() < deadline) {
    if (LocalPortAccepts(port_)) return true;
    int status;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;  // it failed to start, most likely the port was taken
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout, the child is killed and reaped so that no process is left holding the port.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return false;
}

void NginxServer::Stop() {
  if (pid_ <= 0) return;  // only the nginx this object started
  kill(pid_, SIGTERM);    // fast shutdown: open connections are cut
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void NginxServer::Restart() {
  Stop();
  // A launch right after Stop can fail while the port is not free yet, so up to 50 tries are made
  // 100 ms apart, each with its own 15 s bound.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (Launch()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("nginx did not start again on port " + std::to_string(port_));
}

NginxServer::~NginxServer() {
  if (pid_ > 0) EndChild(pid_, SIGQUIT, std::chrono::seconds(5));
}

std::string NginxServer::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}
std::string NginxServer::base_url() const {
  return (tls_ ? "https://" : "http://") + host();
}

std::filesystem::path NginxServer::Put(const std::string& relative,
                                       const std::string& content) const {
  WriteFileBytes(root_ / relative, content);
  return root_ / relative;
}

std::vector<NginxServer::Request> NginxServer::Requests() const {
  std::vector<Request> out;
  // nginx writes the access log line after the response; give it a moment to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream log(dir_.path() / "access.log");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream ls(line);
    Request r;
    std::string msec, requestTime;
    ls >> r.uri >> r.status >> r.connection >> r.connectionRequest >> r.host >> r.bodyBytes >>
        r.protocol >> msec >> requestTime;
    // $msec is when the request was logged and $request_time is its duration. For example,
    // "100.250" and "0.050" give endMs 100250 and startMs 100200.
    r.endMs = Milliseconds(msec);
    r.startMs = r.endMs - Milliseconds(requestTime);
    // The rest of the line is the quoted Range header; nginx logs "-" for a missing one, which
    // becomes "".
    std::getline(ls >> std::ws, r.range);
    if (r.range.size() >= 2 && r.range.front() == '"' && r.range.back() == '"')
      r.range = r.range.substr(1, r.range.size() - 2);
    if (r.range == "-") r.range.clear();
    out.push_back(r);
  }
  return out;
}

void NginxServer::ClearRequests() const {
  // Truncates in place rather than deleting, so the file nginx keeps open is the one emptied.
  std::ofstream(dir_.path() / "access.log", std::ios::trunc);
}

}  // namespace rivu::test
