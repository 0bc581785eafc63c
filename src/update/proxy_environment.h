#pragma once
// Whether libcurl sends a request through a proxy named by the environment, decided the way
// libcurl decides it: http_proxy for http (lower case only), https_proxy or HTTPS_PROXY for
// https, else all_proxy or ALL_PROXY; not when no_proxy (or NO_PROXY) is "*" or names the host,
// a domain above it, or its address. Through a proxy the pass does not pin connections to the
// addresses it resolved: the proxy reaches the server by its name (and would have to tunnel to
// a pinned address, which proxies refuse for plain http).
#include <string>

namespace rivu {

// For the URL `url` ("http://host:port/path"). False for a URL that cannot be read.
bool ProxyFromEnvironment(const std::string& url);

}  // namespace rivu
