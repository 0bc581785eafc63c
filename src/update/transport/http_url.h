#pragma once
// The one reading of an http or https URL: libcurl's own URL parser, so that the server list,
// the redirect check and the proxy decision see the very scheme, host and port that libcurl
// then connects to.
#include <optional>
#include <string>

namespace rivu {

struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // as in the URL (an IPv6 address in brackets)
  int port = 80;       // the URL's port, else the scheme's
  bool explicitPort = false;
  std::string path;  // as the URL gives it, escapes kept ("/my%20game/zv"); "/" when it has none
};

// `text` as an absolute http or https URL with a host. Nothing when it is none; `why` (when
// given) then says what is wrong with it: not a URL at all, another scheme, no host, a bad
// port. Blanks in the path are taken (and encoded later, see url_path.h).
std::optional<HttpUrl> ParseHttpUrl(const std::string& text, std::string* why = nullptr);

// The host without the brackets of an IPv6 address: the name to resolve or compare.
std::string BareHost(const std::string& host);

}  // namespace rivu
