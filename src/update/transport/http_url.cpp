/*
 * Reads an absolute http or https URL into scheme, host, port and path. The scheme and an empty
 * authority are checked by hand first; the text is then handed to libcurl's URL API, whose parts
 * fill HttpUrl. Every refusal goes through Refuse, which stores a reason only when the caller
 * passed somewhere to keep it, and yields no value. BareHost strips the brackets libcurl keeps
 * around an IPv6 host.
 */
#include "update/transport/http_url.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "platform/decimal.h"
#include "platform/text.h"

namespace rivu {
namespace {

// Frees the CURLU handle on every return path of ParseHttpUrl.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Limits the echoed URL to 200 characters so that a long URL cannot swell the reason.
std::string Quoted(const std::string& text) {
  return "\"" + text.substr(0, 200) + "\"";
}

std::optional<HttpUrl> Refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<HttpUrl> ParseHttpUrl(const std::string& text, std::string* why) {
  // Checking the scheme before libcurl gives a URL without "://", or with another scheme, its own
  // reason.
  const size_t authority = text.find("://");
  if (authority == std::string::npos)
    return Refuse(why,
                  Quoted(text) + " is not a URL (it starts with neither http:// nor https://)");
  const std::string scheme = LowerAscii(std::string_view(text).substr(0, authority));
  if (scheme != "http" && scheme != "https")
    return Refuse(why, "the scheme \"" + scheme.substr(0, 40) + "\" of " + Quoted(text) +
                           " is not http or https");
  // libcurl reads "http:///zv" as the host "zv"; a URL whose authority is empty names no host.
  const size_t hostStart = authority + 3;
  if (hostStart >= text.size() || text[hostStart] == '/' || text[hostStart] == '?' ||
      text[hostStart] == '#')
    return Refuse(why, Quoted(text) + " names no host");

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Refuse(why, "the URL parser cannot be started");
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE);
  // Any other text libcurl rejects is refused with libcurl's own message.
  if (rc != CURLUE_OK) return Refuse(why, Quoted(text) + " is not a URL: " + curl_url_strerror(rc));
  auto part = [&](CURLUPart which) {
    char* got = nullptr;
    std::string value;
    // A part the URL lacks, such as the port, comes back as an empty string.
    if (curl_url_get(url.get(), which, &got, 0) == CURLUE_OK && got) value = got;
    curl_free(got);
    return value;
  };
  HttpUrl out;
  out.scheme = part(CURLUPART_SCHEME);
  out.host = part(CURLUPART_HOST);
  if (out.host.empty()) return Refuse(why, Quoted(text) + " names no host");
  const std::string port = part(CURLUPART_PORT);
  out.explicitPort = !port.empty();
  // The default port follows the scheme as libcurl reports it: 443 for https, 80 otherwise.
  out.port = out.scheme == "https" ? 443 : 80;
  if (out.explicitPort) {
    // libcurl took it: digits only, at most 65535.
    out.port = static_cast<int>(ParseDecimal(port, 65535).value_or(0));
    if (out.port == 0) return Refuse(why, "the port of " + Quoted(text) + " is 0");
  }
  out.path = part(CURLUPART_PATH);
  if (out.path.empty()) out.path = "/";
  return out;
}

std::string BareHost(const std::string& host) {
  // The size test leaves "[]" unchanged; "[::1]" becomes "::1", and a name passes through
  // unchanged.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace rivu
