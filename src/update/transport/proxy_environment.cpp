/*
 * Chooses a URL's proxy from environment variables and decides whether a no_proxy list exempts the
 * URL's host. ProxyFor parses the URL, tries the variables in a fixed order, then asks
 * NoProxyExempts. NoProxyExempts splits the list into entries and compares the host either as
 * binary address bytes with a prefix length (AddressMatches) or as a domain suffix (NameMatches).
 * Each call reads the environment anew; no names are resolved and nothing is cached.
 */
#include "update/transport/proxy_environment.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/decimal.h"
#include "platform/text.h"
#include "update/transport/http_url.h"

namespace rivu {
namespace {

// The variable's value; "" when it is not set.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An address in binary form (4 or 16 bytes); nothing for text that is no address.
std::optional<std::vector<unsigned char>> Address(const std::string& text) {
  // The buffer fits IPv6; only 4 bytes are kept for IPv4, so the two families differ in size.
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1)
    return std::vector<unsigned char>(bytes, bytes + 4);
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1)
    return std::vector<unsigned char>(bytes, bytes + 16);
  return std::nullopt;
}

// Whether the address entry `entry` ("10.0.0.0/8", "::1") covers `host`.
bool AddressMatches(const std::vector<unsigned char>& host, const std::string& entry) {
  const size_t slash = entry.find('/');
  const std::optional<std::vector<unsigned char>> network = Address(entry.substr(0, slash));
  // Unequal sizes mean the host and the entry are of different families, so they never match.
  if (!network || network->size() != host.size()) return false;
  size_t bits = host.size() * 8;
  if (slash != std::string::npos) {
    const std::string count = entry.substr(slash + 1);
    // A count of more than three digits is refused without parsing.
    const std::optional<uint64_t> value =
        count.size() > 3 ? std::nullopt : ParseDecimal(count, host.size() * 8);
    if (!value) return false;
    bits = static_cast<size_t>(*value);
  }
  // Whole bytes are compared first, then the leftover bits under a mask: for /20, bytes 0 and 1
  // are compared, then byte 2 under 0xFF << 4 = 0xF0.
  for (size_t i = 0; i < bits / 8; ++i)
    if (host[i] != (*network)[i]) return false;
  // A whole-byte prefix ends here, before the partial byte is read.
  if (bits % 8 == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - bits % 8));
  return ((host[bits / 8] ^ (*network)[bits / 8]) & mask) == 0;
}

// Whether the name entry `entry` (lower case, without its outer dots) is `name` or a domain
// above it.
bool NameMatches(const std::string& name, const std::string& entry) {
  if (name == entry) return true;
  return name.size() > entry.size() &&
         name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
         name[name.size() - entry.size() - 1] == '.';
}

}  // namespace

bool NoProxyExempts(std::string_view list, const std::string& host) {
  if (Trim(list) == "*") return true;
  std::string name = LowerAscii(BareHost(host));
  const std::optional<std::vector<unsigned char>> address = Address(name);
  // Only a name drops its trailing dot, so "example.com." compares like "example.com".
  if (!address && !name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return false;
  size_t start = 0;
  while (start < list.size()) {
    // Commas, spaces and tabs all end an entry; runs of them yield empty entries, which are
    // skipped.
    const size_t end = std::min(list.find_first_of(", \t", start), list.size());
    std::string entry = LowerAscii(list.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    if (address) {
      // "[2001:db8::]/32" first loses its ']' and then its '[', becoming "2001:db8::/32", so the
      // "/bits" is kept.
      if (entry.size() > 2 && entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close != std::string::npos) entry.erase(close, 1);
        entry.erase(0, 1);
      }
      if (AddressMatches(*address, entry)) return true;
      continue;
    }
    // One trailing dot and one leading dot are dropped, so ".example.com" compares as
    // "example.com"; a lone "." becomes empty and is skipped.
    if (entry.back() == '.') entry.pop_back();
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (!entry.empty() && NameMatches(name, entry)) return true;
  }
  return false;
}

std::string ProxyFor(const std::string& url) {
  const std::optional<HttpUrl> parsed = ParseHttpUrl(url);
  if (!parsed) return {};
  // A variable that is set but empty counts as unset, and the search goes on to the next one.
  std::string proxy = parsed->scheme == "http" ? Env("http_proxy") : Env("https_proxy");
  if (proxy.empty() && parsed->scheme == "https") proxy = Env("HTTPS_PROXY");
  if (proxy.empty()) proxy = Env("all_proxy");
  if (proxy.empty()) proxy = Env("ALL_PROXY");
  if (proxy.empty()) return {};
  std::string exempt = Env("no_proxy");
  if (exempt.empty()) exempt = Env("NO_PROXY");
  // The host still has any IPv6 brackets here; NoProxyExempts strips them itself.
  return NoProxyExempts(exempt, parsed->host) ? std::string() : proxy;
}

bool ProxyFromEnvironment(const std::string& url) {
  return !ProxyFor(url).empty();
}

}  // namespace rivu
