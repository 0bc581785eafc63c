/*
 * Decides whether a redirect target may be followed and where its connection goes. libcurl parses
 * the URL; a target whose host and port already have a pinned connect-to entry reuses that entry.
 * Any other name is resolved here, checked for private addresses and pinned to its first address.
 */
#include "update/redirect_check.h"

#include <curl/curl.h>

#include <memory>

#include "update/host_addresses.h"

namespace rivu {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct PartDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using Part = std::unique_ptr<char, PartDeleter>;

// Any libcurl error yields an empty Part, so callers test for null rather than an error code.
Part GetPart(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return Part();
  return Part(text);
}

RedirectCheck Refuse(std::string reason) {
  RedirectCheck check;
  check.reason = std::move(reason);
  return check;
}

}  // namespace

RedirectCheck CheckRedirect(const std::string& target, bool privateTargetsAllowed,
                            const std::vector<std::string>& pinned) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK)
    return Refuse("\"" + target.substr(0, 200) + "\" is no address");
  Part scheme = GetPart(url.get(), CURLUPART_SCHEME);
  const std::string s = scheme ? scheme.get() : "";
  if (s != "http" && s != "https") return Refuse("the scheme \"" + s + "\" is not http or https");
  Part host = GetPart(url.get(), CURLUPART_HOST);
  Part port = GetPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || !*host.get() || !port)
    return Refuse("\"" + target.substr(0, 200) + "\" names no host");
  std::string name = host.get();
  const std::string urlHost = name;
  // Example: host "h", port "443" gives "h:443:", tested as a prefix of each
  // "HOST:PORT:ADDRESS:PORT" entry.
  const std::string origin = urlHost + ":" + port.get() + ":";
  for (const std::string& entry : pinned) {
    if (entry.rfind(origin, 0) == 0) {
      RedirectCheck check;
      check.allowed = true;
      check.connectTo = entry;
      return check;
    }
  }
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  const std::vector<std::string> addresses = LookupAddresses(name);
  if (addresses.empty()) return Refuse("the name \"" + name + "\" does not resolve");
  // A single private address among the results refuses the whole name.
  if (!privateTargetsAllowed) {
    for (const std::string& a : addresses) {
      if (IsPrivateAddress(a))
        return Refuse("\"" + name + "\" is a private or loopback address (" + a + ")");
    }
  }
  RedirectCheck check;
  check.allowed = true;
  // Only the first resolved address is pinned; urlHost keeps an IPv6 address's brackets.
  check.connectTo = ConnectToEntry(urlHost, std::stoi(port.get()), addresses.front());
  return check;
}

}  // namespace rivu
