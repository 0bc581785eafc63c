#pragma once
// Whether a request goes through a proxy named by the environment, decided here once for both
// the pass's address pinning and libcurl: the download hands libcurl the proxy this decides (or
// none) explicitly, so libcurl never reads the environment itself and the two cannot disagree.
//
// The variables as libcurl reads them: http_proxy for http (lower case only), https_proxy or
// HTTPS_PROXY for https, else all_proxy or ALL_PROXY; none when no_proxy (or NO_PROXY) exempts
// the host. Through a proxy the pass neither resolves nor pins the server's address, and a
// redirect's target is not resolved here either: the proxy reaches the server by its name (and
// would have to tunnel to a pinned address, which proxies refuse for plain http).
#include <string>
#include <string_view>

namespace rivu {

// The proxy a request to `url` ("http://host:port/path") goes through; "" for a direct
// connection, and for a URL that cannot be read.
std::string ProxyFor(const std::string& url);
bool ProxyFromEnvironment(const std::string& url);  // !ProxyFor(url).empty()

// Whether the no_proxy list `list` exempts `host` (a URL's host; an IPv6 address with or
// without brackets), by libcurl's documented rules: entries separated by commas and blanks;
// "*" alone exempts every host; a name entry matches the host itself or a domain above it,
// case-insensitively, a leading or trailing "." ignored ("example.com" and ".example.com"
// match www.example.com, not www.myexample.com); an address entry matches an address host,
// with "/bits" as a CIDR range ("192.168.0.0/16", "2001:db8::/32"), IPv6 without brackets
// (brackets are taken too). Names are never resolved for it.
bool NoProxyExempts(std::string_view list, const std::string& host);

}  // namespace rivu
