#pragma once
// Where a redirect may lead. Download follows redirects itself (libcurl's own following is
// off) so that every target is checked before anything connects to it: only http and https,
// and, unless the patch server itself is in a private network, never an address in one (a
// public server must not steer the launcher to the player's router or to a service on the
// player's machine). The connection then goes to the very address that was checked, so a name
// that resolves differently a moment later cannot slip past the check. A target that a proxy
// from the environment reaches (proxy_environment.h) is neither resolved nor pinned here: the
// proxy resolves it.
#include <string>
#include <vector>

namespace rivu {

struct RedirectCheck {
  bool allowed = false;
  std::string reason;     // why not, when not
  std::string connectTo;  // the libcurl connect-to entry pinning the checked address
};

// `pinned` are the connect-to entries of the request being redirected: a redirect to one of
// those servers (same host and port) goes to its pinned address, which the pass chose itself.
RedirectCheck CheckRedirect(const std::string& url, bool privateTargetsAllowed,
                            const std::vector<std::string>& pinned = {});

}  // namespace rivu
