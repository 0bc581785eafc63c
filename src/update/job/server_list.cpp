/*
 * Turns the request's patch server and mirrors into endpoints, one for each resolved address. It
 * builds each download's route and moves the preferred endpoint on after a failure. It also
 * tracks, per endpoint, an immutable state of unknown, held or lacking. The constructor fills
 * endpoints_ and sizes immutable_ and probes_ to match, so every index the other calls take refers
 * to all three. A caller given a probe by AskImmutable must report through ImmutableAnswered with
 * endsProbe set, or waiters on that endpoint stay blocked.
 */
#include "update/job/server_list.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/decimal.h"
#include "update/transport/host_addresses.h"
#include "update/transport/http_url.h"
#include "update/transport/proxy_environment.h"
#include "update/transport/url_path.h"

namespace rivu {
namespace {

// A host name resolves to at most this many addresses worth trying.
constexpr size_t kMaxAddressesPerHost = 8;

// Text longer than five characters is refused before parsing, and 0 after it; "8080" gives 8080.
bool ParsePort(const std::string& text, int& port) {
  const std::optional<uint64_t> value = text.size() > 5 ? std::nullopt : ParseDecimal(text, 65535);
  if (!value || *value == 0) return false;
  port = static_cast<int>(*value);
  return true;
}

int DefaultPort(const std::string& scheme) {
  return scheme == "https" ? 443 : 80;
}

bool Refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return false;
}

}  // namespace

std::string ServerEndpoint::Base() const {
  std::string base = scheme + "://" + host;
  if (explicitPort) base += ":" + std::to_string(port);
  return base + path;
}

std::string ServerEndpoint::Url(std::u16string_view relative) const {
  return Base() + "/" + EncodePathForTransfer(relative);
}

// The address joins the label only when it is not the host itself, as it is for a host given as an
// address literal.
std::string ServerEndpoint::Describe() const {
  if (address.empty() || address == BareHost(host)) return label;
  return label + " (" + address + ")";
}

namespace {

// The endpoint is reset first, so a refusal leaves no field from an earlier parse. Text with "://"
// is read as a full URL; anything else is read as host[:port], taking its scheme and path from
// base.
bool ReadServer(const std::string& text, const ServerEndpoint& base, ServerEndpoint& server,
                std::string* why) {
  server = ServerEndpoint();
  server.label = text;
  if (text.empty()) return Refuse(why, "no server is named");
  if (text.find("://") != std::string::npos) {
    const std::optional<HttpUrl> url = ParseHttpUrl(text, why);
    if (!url) return false;
    server.scheme = url->scheme;
    server.host = url->host;
    server.port = url->port;
    server.explicitPort = url->explicitPort;
    server.path = EncodeUrlPath(url->path);  // its escapes travel as given
    while (!server.path.empty() && server.path.back() == '/') server.path.pop_back();
    return true;
  }
  const auto notAServer = [&] {
    return Refuse(
        why, "\"" + text.substr(0, 200) + "\" is neither host[:port] nor an http or https URL");
  };
  // A path, query, fragment, user part or space means the text is not a bare host.
  if (text.find_first_of("/\\?#@ ") != std::string::npos) return notAServer();
  server.scheme = base.scheme;
  server.path = base.path;
  server.port = DefaultPort(server.scheme);
  std::string port;
  // For example, "[::1]:8080" gives host "[::1]" and port "8080". Anything after ']' other than
  // ':' is refused.
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return notAServer();
    server.host = text.substr(0, close + 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return notAServer();
      port = text.substr(close + 2);
      server.explicitPort = true;
    }
  } else {
    const size_t colon = text.find(':');
    // "h:80" has one colon, while "::1" has several and is refused.
    if (colon != text.rfind(':')) return notAServer();  // a bare IPv6 address needs brackets
    server.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      port = text.substr(colon + 1);
      server.explicitPort = true;
    }
  }
  // ":80" and "[]" name no host.
  if (server.host.empty() || server.host == "[]")
    return Refuse(why, "\"" + text + "\" names no host");
  if (server.explicitPort && !ParsePort(port, server.port))
    return Refuse(why, "the port of \"" + text + "\" is not a number from 1 to 65535");
  return true;
}

}  // namespace

std::optional<ServerEndpoint> ParseServer(const std::string& text, const ServerEndpoint& base,
                                          std::string* why) {
  ServerEndpoint server;
  if (!ReadServer(text, base, server, why)) return std::nullopt;
  return server;
}

// Empty items are dropped: "a;, b" gives "a" and "b".
std::vector<WideString> SplitMirrors(std::u16string_view text) {
  std::vector<WideString> out;
  WideString item;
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

// patchUrl wins over patchHost. A parsed patch server lends its scheme and path to base, so
// mirrors given as host[:port] share them. An empty patch text adds no endpoint and records no
// reason.
ServerList::ServerList(const UpdateRequest& request) {
  if (request.maxBytesPerSecond > 0)
    rate_ = std::make_unique<RateLimiter>(request.maxBytesPerSecond);
  ServerEndpoint base;
  // A plain folder name below the host ("zv\\live"), encoded like a file's path.
  base.path = request.serverPath.empty() ? "" : "/" + EncodePathForTransfer(request.serverPath);
  const std::string patchText =
      Narrow(request.patchUrl.empty() ? request.patchHost : request.patchUrl);
  std::string why;
  if (const std::optional<ServerEndpoint> patch = ParseServer(patchText, base, &why)) {
    base.scheme = patch->scheme;
    base.path = patch->path;
    Add(*patch, request, true);
  } else if (!patchText.empty()) {
    patchUnreadable_ = why;
  }
  for (const WideString& mirror : request.mirrors) {
    if (const std::optional<ServerEndpoint> server = ParseServer(Narrow(mirror), base, &why)) {
      Add(*server, request, false);
    } else {
      mirrorsUnreadable_.push_back(why);
    }
  }
  // These are sized after every Add, so index i means the same endpoint in all three vectors.
  immutable_.assign(endpoints_.size(), ImmutableState::kUnknown);
  probes_.assign(endpoints_.size(), 0);
}

void ServerList::Add(ServerEndpoint server, const UpdateRequest& request, bool patchServer) {
  // Through a proxy the proxy resolves the name: nothing is looked up or pinned here.
  if (ProxyFromEnvironment(server.Base())) {
    endpoints_.push_back(server);
    return;
  }
  const std::string name = BareHost(server.host);
  std::vector<std::string> addresses;
  // Addresses given in the request replace the lookup for that name, and at most
  // kMaxAddressesPerHost of them are kept.
  if (auto it = request.hostAddresses.find(name); it != request.hostAddresses.end()) {
    addresses = it->second;
  } else {
    addresses = LookupAddresses(name);
  }
  if (addresses.size() > kMaxAddressesPerHost) addresses.resize(kMaxAddressesPerHost);
  // Only the patch server's addresses set privateTargetsAllowed_; mirrors never change it.
  if (patchServer) {
    privateTargetsAllowed_ = std::any_of(addresses.begin(), addresses.end(),
                                         [](const std::string& a) { return IsPrivateAddress(a); });
  }
  if (addresses.empty()) {
    endpoints_.push_back(server);  // libcurl says why the name does not resolve
    return;
  }
  for (const std::string& address : addresses) {
    server.address = address;
    endpoints_.push_back(server);
  }
}

// The exchange moves preferred_ only while it still equals i, so two downloads failing on the same
// endpoint advance it once. With 3 endpoints, a failure at 2 wraps to 0, and max keeps the modulus
// above zero.
void ServerList::Failed(size_t i) const {
  size_t expected = i;
  preferred_.compare_exchange_strong(expected, (i + 1) % std::max<size_t>(endpoints_.size(), 1));
}

// While the state is unknown, a probe is handed out if fewer than kMostImmutableProbes are
// running. Otherwise the call waits for an answer or a free probe slot, and returns false when
// stopped.
bool ServerList::AskImmutable(size_t i, const DownloadOptions& options, bool& probe) const {
  probe = false;
  std::unique_lock lock(immutableMutex_);
  for (;;) {
    switch (immutable_[i]) {
      case ImmutableState::kHeld:
        return true;
      case ImmutableState::kLacking:
        return false;
      case ImmutableState::kUnknown:
        if (probes_[i] < kMostImmutableProbes) {
          ++probes_[i];
          probe = true;
          return true;
        }
        break;
    }
    // Wakes when an answer is known or a probe ended, or on the download's stop.
    if (!immutableKnown_.wait(lock, options.stop, [&] {
          return immutable_[i] != ImmutableState::kUnknown || probes_[i] < kMostImmutableProbes;
        }))
      return false;
  }
}

// A missing answer sticks: a later found answer never turns kLacking back into kHeld.
void ServerList::ImmutableAnswered(size_t i, ImmutableAnswer answer, bool endsProbe) const {
  std::lock_guard lock(immutableMutex_);
  ImmutableState& state = immutable_[i];
  if (endsProbe && probes_[i] > 0) --probes_[i];
  if (answer == ImmutableAnswer::kMissing) {
    state = ImmutableState::kLacking;
  } else if (answer == ImmutableAnswer::kFound && state != ImmutableState::kLacking) {
    state = ImmutableState::kHeld;
  }
  immutableKnown_.notify_all();
}

bool ServerList::LacksImmutable(size_t i) const {
  std::lock_guard lock(immutableMutex_);
  return immutable_[i] == ImmutableState::kLacking;
}

// connectTo pins the host and port to the chosen address, and an endpoint without an address
// leaves the name to resolve as usual. Every route shares one rate limiter, which is null when
// there is no limit.
DownloadRoute ServerList::RouteTo(size_t i) const {
  DownloadRoute route;
  const ServerEndpoint& server = endpoints_[i];
  if (!server.address.empty())
    route.connectTo.push_back(ConnectToEntry(server.host, server.port, server.address));
  route.privateTargetsAllowed = privateTargetsAllowed_;
  route.rate = rate_.get();
  return route;
}

}  // namespace rivu
