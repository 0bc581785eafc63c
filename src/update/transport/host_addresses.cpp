/*
 * Resolves a host name to its distinct numeric addresses, judges whether an address is private,
 * and builds the libcurl connect-to entry that pins a host and port to one address. The addresses
 * LookupAddresses returns are meant to be checked with IsPrivateAddress and one of them pinned
 * with ConnectToEntry. IsPrivateAddress sends IPv4 text and IPv4-mapped IPv6 through the same byte
 * test.
 */
#include "update/transport/host_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rivu {
namespace {

// Takes the four IPv4 bytes in network order; masks test the prefix, e.g. 172.31 gives 31 & 0xF0 =
// 16 and matches while 172.32 does not, and 100.127 gives 127 & 0xC0 = 64.
bool IsPrivateIPv4(const unsigned char* b) {
  return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
         (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
         (b[0] == 100 && (b[1] & 0xC0) == 64);
}

}  // namespace

std::vector<std::string> LookupAddresses(const std::string& host) {
  std::vector<std::string> out;
  // c_str() would cut a name at an embedded NUL, so such a name is refused instead of resolving a
  // shorter one.
  if (host.empty() || host.find('\0') != std::string::npos) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text,
                  sizeof text);
    } else if (a->ai_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                  sizeof text);
    } else {
      continue;
    }
    // A failed inet_ntop leaves the zeroed buffer, which is skipped; the linear search drops
    // repeats but keeps the resolver's order.
    if (*text && std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  ::freeaddrinfo(list);
  return out;
}

bool IsPrivateAddress(const std::string& address) {
  unsigned char b[16];
  if (::inet_pton(AF_INET, address.c_str(), b) == 1) return IsPrivateIPv4(b);
  // Text that parses as neither family returns true, so it counts as private.
  if (::inet_pton(AF_INET6, address.c_str(), b) != 1) return true;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // ::ffff:a.b.c.d carries its IPv4 address in the last four bytes.
  if (std::memcmp(b, kMapped, 12) == 0) return IsPrivateIPv4(b + 12);
  bool zeroPrefix = true;  // ::, ::1 and the old IPv4-compatible form
  for (int i = 0; i < 12; ++i) zeroPrefix = zeroPrefix && b[i] == 0;
  if (zeroPrefix) return true;
  // fc00::/7 is a first byte of 0xFC or 0xFD; fe80::/10 is 0xFE followed by a byte whose top bits
  // are 10, e.g. 0xBF & 0xC0 = 0x80.
  return (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

std::string ConnectToEntry(const std::string& host, int port, const std::string& address) {
  // Colons in an IPv6 address would split the entry, so it is bracketed: host a.example, port 443
  // and address 2001:db8::1 give a.example:443:[2001:db8::1]:443.
  const std::string target = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  const std::string p = std::to_string(port);
  return host + ":" + p + ":" + target + ":" + p;
}

}  // namespace rivu
