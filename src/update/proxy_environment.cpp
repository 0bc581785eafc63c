/*
 * Decides whether a URL should go through a proxy named by the environment: libcurl parses its
 * scheme and host, the scheme picks the proxy variables to read, and Exempt matches the host
 * against no_proxy. A URL that does not parse, or that has no proxy set, gets false.
 */
#include "update/proxy_environment.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"

namespace rivu {
namespace {

// The variable's value; "" when it is not set.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether the no_proxy list `list` exempts `host` (lower case, IPv6 without brackets).
bool Exempt(const std::string& list, const std::string& host) {
  if (Trim(list) == "*") return true;
  size_t start = 0;
  // The <= makes sure the last entry, after the final comma, is read too.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    std::string entry = LowerAscii(Trim(std::string_view(list).substr(start, end - start)));
    start = end + 1;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
      entry = entry.substr(1, entry.size() - 2);
    if (entry.empty()) continue;
    if (host == entry) return true;
    // A suffix counts only at a label boundary: the entry example.org exempts cdn.example.org but
    // not badexample.org.
    if (host.size() > entry.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ProxyFromEnvironment(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  std::string scheme, host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      scheme = LowerAscii(part);
      curl_free(part);
    }
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = LowerAscii(part);
      curl_free(part);
    }
  }
  curl_url_cleanup(parsed);
  if (scheme.empty() || host.empty()) return false;
  // libcurl gives an IPv6 host in brackets; they are stripped to match no_proxy entries written
  // either way.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);

  // http reads only the lower-case http_proxy; https falls back to HTTPS_PROXY; any other scheme
  // falls back only to all_proxy.
  std::string proxy = scheme == "http"    ? Env("http_proxy")
                      : scheme == "https" ? Env("https_proxy")
                                          : std::string();
  if (proxy.empty() && scheme == "https") proxy = Env("HTTPS_PROXY");
  if (proxy.empty()) proxy = Env("all_proxy");
  if (proxy.empty()) proxy = Env("ALL_PROXY");
  if (proxy.empty()) return false;
  std::string exempt = Env("no_proxy");
  // A non-empty lower-case no_proxy wins over NO_PROXY.
  if (exempt.empty()) exempt = Env("NO_PROXY");
  return !Exempt(exempt, host);
}

}  // namespace rivu
