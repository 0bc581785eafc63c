/*
 * Turns the request's patch server and mirrors into a flat list of endpoints, one per resolved
 * address, and tracks which one to try first. ParseServer reads either a full URL through libcurl
 * or a bare host with an optional port, which borrows its scheme and path from a base. The
 * constructor parses the patch server first, so mirrors inherit its scheme and path. Preferred and
 * Failed share an atomic index, so two downloads failing on the same server advance it only once.
 */
#include "update/server_list.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "update/host_addresses.h"

namespace rivu {
namespace {

// A host name resolves to at most this many addresses worth trying.
constexpr size_t kMaxAddressesPerHost = 8;

// The digit and length checks run first, so stoi can neither throw nor overflow; "0" and values up
// to "99999" above 65535 fail the range test.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  port = std::stoi(text);
  return port > 0 && port < 65536;
}

int DefaultPort(const std::string& scheme) {
  return scheme == "https" ? 443 : 80;
}

bool ParseUrl(const std::string& text, ServerEndpoint& server) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which) {
    char* got = nullptr;
    std::string value;
    if (curl_url_get(url.get(), which, &got, 0) == CURLUE_OK && got) value = got;
    curl_free(got);
    return value;
  };
  server.scheme = part(CURLUPART_SCHEME);
  if (server.scheme != "http" && server.scheme != "https") return false;
  server.host = part(CURLUPART_HOST);
  if (server.host.empty()) return false;
  const std::string port = part(CURLUPART_PORT);
  // Base() writes the port back only when the URL named one.
  server.explicitPort = !port.empty();
  server.port = DefaultPort(server.scheme);
  if (server.explicitPort && !ParsePort(port, server.port)) return false;
  server.path = part(CURLUPART_PATH);
  while (!server.path.empty() && server.path.back() == '/') server.path.pop_back();
  return true;
}

// The name to resolve: the URL's host without the brackets of an IPv6 address.
std::string BareHost(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

WideString ServerEndpoint::Base() const {
  std::string base = scheme + "://" + host;
  if (explicitPort) base += ":" + std::to_string(port);
  return Widen(base + path);
}

std::string ServerEndpoint::Describe() const {
  // The address is left out when it is the host itself: host "[::1]" with address "::1" gives just
  // the label.
  if (address.empty() || address == BareHost(host)) return label;
  return label + " (" + address + ")";
}

bool ParseServer(const std::string& text, const ServerEndpoint& base, ServerEndpoint& server) {
  server = ServerEndpoint();
  // The label is kept even when parsing fails.
  server.label = text;
  if (text.empty()) return false;
  if (text.find("://") != std::string::npos) return ParseUrl(text, server);
  // A bare entry holding a path, query, user part or blank is refused.
  if (text.find_first_of("/\\?#@ ") != std::string::npos) return false;
  server.scheme = base.scheme;
  server.path = base.path;
  server.port = DefaultPort(server.scheme);
  std::string port;
  // "[::1]:8080" gives host "[::1]" and port "8080". "[::1]x" is refused, and "[::1]:" leaves an
  // empty port, which ParsePort refuses.
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    server.host = text.substr(0, close + 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
      server.explicitPort = true;
    }
  } else {
    const size_t colon = text.find(':');
    // find and rfind differ only when there are two or more colons. "host:" passes here, but its
    // empty port fails later.
    if (colon != text.rfind(':')) return false;  // a bare IPv6 address needs brackets
    server.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      port = text.substr(colon + 1);
      server.explicitPort = true;
    }
  }
  if (server.host.empty() || server.host == "[]") return false;
  return !server.explicitPort || ParsePort(port, server.port);
}

std::vector<WideString> SplitMirrors(std::u16string_view text) {
  std::vector<WideString> out;
  WideString item;
  // Empty items are skipped, so "a;;b" or ", " produce no empty entries.
  auto flush = [&] {
    if (!item.empty()) out.push_back(item);
    item.clear();
  };
  for (char16_t c : text) {
    if (c == u';' || c == u',' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      flush();
    } else {
      item += c;
    }
  }
  flush();
  return out;
}

ServerList::ServerList(const UpdateRequest& request) {
  // A cap of zero or less leaves rate_ null, and RouteTo then hands out no limiter.
  if (request.maxBytesPerSecond > 0)
    rate_ = std::make_unique<RateLimiter>(request.maxBytesPerSecond);
  ServerEndpoint base;
  std::string serverPath = Narrow(request.serverPath);
  std::replace(serverPath.begin(), serverPath.end(), '\\', '/');
  // Example: "zv\live" becomes "/zv/live".
  base.path = serverPath.empty() ? "" : "/" + serverPath;
  ServerEndpoint patch;
  const bool parsed = request.patchUrl.empty() ? ParseServer(Narrow(request.patchHost), base, patch)
                                               : ParseServer(Narrow(request.patchUrl), base, patch);
  // If the patch server cannot be read, mirrors fall back to "http" and serverPath, and the list
  // holds no patch server.
  if (parsed) {
    base.scheme = patch.scheme;
    base.path = patch.path;
    Add(patch, request, true);
  }
  for (const WideString& mirror : request.mirrors) {
    ServerEndpoint server;
    if (ParseServer(Narrow(mirror), base, server)) Add(server, request, false);
  }
}

void ServerList::Add(ServerEndpoint server, const UpdateRequest& request, bool patchServer) {
  const std::string name = BareHost(server.host);
  std::vector<std::string> addresses;
  // request.hostAddresses replaces the lookup for that name.
  if (auto it = request.hostAddresses.find(name); it != request.hostAddresses.end()) {
    addresses = it->second;
  } else {
    addresses = LookupAddresses(name);
  }
  if (addresses.size() > kMaxAddressesPerHost) addresses.resize(kMaxAddressesPerHost);
  if (patchServer) {
    // Only the patch server sets this; if its name resolves to nothing, private targets stay
    // refused.
    privateTargetsAllowed_ = std::any_of(addresses.begin(), addresses.end(),
                                         [](const std::string& a) { return IsPrivateAddress(a); });
  }
  if (addresses.empty()) {
    // An unresolved name still gets one endpoint with no address.
    endpoints_.push_back(server);  // libcurl says why the name does not resolve
    return;
  }
  for (const std::string& address : addresses) {
    server.address = address;
    endpoints_.push_back(server);
  }
}

void ServerList::Failed(size_t i) const {
  size_t expected = i;
  // The index moves only if it still equals i, and max(size, 1) keeps the modulo from dividing by
  // zero. Example: with 3 endpoints, a failure of 2 makes 0 preferred.
  preferred_.compare_exchange_strong(expected, (i + 1) % std::max<size_t>(endpoints_.size(), 1));
}

DownloadRoute ServerList::RouteTo(size_t i) const {
  DownloadRoute route;
  const ServerEndpoint& server = endpoints_[i];
  // With no address there is no connect-to entry, and libcurl resolves the name itself.
  if (!server.address.empty())
    route.connectTo.push_back(ConnectToEntry(server.host, server.port, server.address));
  route.privateTargetsAllowed = privateTargetsAllowed_;
  route.rate = rate_.get();
  return route;
}

}  // namespace rivu
