/*
 * Resolves a host name with getaddrinfo, asking only for IPv4, and formats the first result as
 * text.
 */
#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace rivu {

std::string LookupIPv4(std::string_view host) {
  if (host.empty()) return {};
  std::string name(host);
  // An embedded NUL would cut c_str() short and look up another name, so such a name resolves to
  // nothing.
  if (name.find('\0') != std::string::npos) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return {};
  std::string address;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    // s_addr is in network order, so its bytes, read first to last, give the dotted quad in order.
    const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    address = text;
    break;
  }
  ::freeaddrinfo(list);
  return address;
}

}  // namespace rivu
