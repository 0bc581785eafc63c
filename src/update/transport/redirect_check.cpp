#include "update/transport/redirect_check.h"

#include <optional>

#include "update/transport/host_addresses.h"
#include "update/transport/http_url.h"
#include "update/transport/proxy_environment.h"

namespace rivu {
namespace {

RedirectCheck Refuse(std::string reason) {
  RedirectCheck check;
  check.reason = std::move(reason);
  return check;
}

}  // namespace

RedirectCheck CheckRedirect(const std::string& target, bool privateTargetsAllowed,
                            const std::vector<std::string>& pinned) {
  std::string why;
  const std::optional<HttpUrl> url = ParseHttpUrl(target, &why);
  if (!url) return Refuse(why);
  const std::string origin = url->host + ":" + std::to_string(url->port) + ":";
  for (const std::string& entry : pinned) {
    if (entry.rfind(origin, 0) == 0) {
      RedirectCheck check;
      check.allowed = true;
      check.connectTo = entry;
      return check;
    }
  }
  // Through a proxy the target is the proxy's to resolve (it may be a name only it knows), and
  // the connection goes to the proxy, not to an address checked here.
  if (ProxyFromEnvironment(target)) {
    RedirectCheck check;
    check.allowed = true;
    return check;
  }
  const std::string name = BareHost(url->host);
  const std::vector<std::string> addresses = LookupAddresses(name);
  if (addresses.empty()) return Refuse("the name \"" + name + "\" does not resolve");
  if (!privateTargetsAllowed) {
    for (const std::string& a : addresses) {
      if (IsPrivateAddress(a))
        return Refuse("\"" + name + "\" is a private or loopback address (" + a + ")");
    }
  }
  RedirectCheck check;
  check.allowed = true;
  check.connectTo = ConnectToEntry(url->host, url->port, addresses.front());
  return check;
}

}  // namespace rivu
