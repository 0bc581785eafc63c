#pragma once
// Host name to IPv4 address, the name service behind the patch server's address.
#include <string>
#include <string_view>

namespace rivu {

// The first IPv4 address of `host` as a dotted quad ("192.0.2.7"); a dotted quad comes back
// as it is. "" when the name does not resolve, and for an empty name (which names no host
// here). Blocks while the system's resolver works.
std::string LookupIPv4(std::string_view host);

}  // namespace rivu
