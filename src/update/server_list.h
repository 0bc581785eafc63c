#pragma once
// The servers one pass downloads from: every address of the patch server, then every address
// of each mirror, in that order. A request names a server by its host name; the pass resolves
// the name once, keeps the name in the URL (so that the Host header and the certificate check
// carry it, as name-based hosting and CDNs need) and pins each connection to one resolved
// address with libcurl's connect-to. When one server fails (unreachable, timing out, answering
// 5xx), the next one becomes the preferred server for the rest of the pass. The list also holds
// the pass's bandwidth cap, which all its downloads share.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "update/download_file.h"
#include "update/rate_limiter.h"
#include "update/update_request.h"

namespace rivu {

struct ServerEndpoint {
  std::string scheme = "http";
  std::string host;  // as in the URL (an IPv6 address in brackets)
  int port = 80;
  bool explicitPort = false;
  std::string path;     // below the host: "/zv/live" (no trailing "/"), or ""
  std::string address;  // the address the connection goes to; "": libcurl resolves the name
  std::string label;    // the server as configured, for messages

  // scheme://host[:port]/path
  WideString Base() const;
  // Base() + "/" + relative ("\" in `relative` is fine: see url_path.h).
  WideString Url(std::u16string_view relative) const {
    return Base() + u"/" + WideString(relative);
  }
  // label, and the address when it is not the label itself.
  std::string Describe() const;
};

class ServerList {
 public:
  // From request.patchUrl, or "http://" + patchHost + "/" + serverPath, and request.mirrors.
  // Entries that cannot be read are skipped; Empty() tells when nothing is left.
  explicit ServerList(const UpdateRequest& request);

  bool Empty() const { return endpoints_.empty(); }
  size_t Size() const { return endpoints_.size(); }
  const ServerEndpoint& At(size_t i) const { return endpoints_[i]; }

  // The server to try first: the patch server until one fails.
  size_t Preferred() const { return preferred_.load(); }
  // `i` failed: when it was the preferred server, the next one (in a circle) becomes it.
  void Failed(size_t i) const;

  // Where a download from server `i` goes; its bytes count against the request's bandwidth cap,
  // which every download of the list shares.
  DownloadRoute RouteTo(size_t i) const;
  // Whether redirects may lead into a private network: only when the patch server is in one.
  bool PrivateTargetsAllowed() const { return privateTargetsAllowed_; }

 private:
  void Add(ServerEndpoint server, const UpdateRequest& request, bool patchServer);

  std::vector<ServerEndpoint> endpoints_;
  mutable std::atomic<size_t> preferred_{0};
  std::unique_ptr<RateLimiter> rate_;  // null: no cap
  bool privateTargetsAllowed_ = false;
};

// "host", "host:port", "[v6]:port" or "http(s)://host[:port][/path]" as a server (without an
// address yet); `base` supplies the scheme and path a bare host name lacks. False when `text`
// is none of these.
bool ParseServer(const std::string& text, const ServerEndpoint& base, ServerEndpoint& server);

// The mirrors setting ("host1;host2:8080", also separated by "," or blanks) as a list.
std::vector<WideString> SplitMirrors(std::u16string_view text);

}  // namespace rivu
