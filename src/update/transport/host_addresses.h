#pragma once
// The addresses a host name stands for, and which of them lead into a private network.
#include <string>
#include <vector>

namespace rivu {

// Every address of `host` (IPv4 and IPv6, numeric text, without duplicates, in the resolver's
// order); a numeric address comes back as it is (an IPv6 one without brackets). Empty when the
// name does not resolve. Blocks while the system's resolver works.
std::vector<std::string> LookupAddresses(const std::string& host);

// True for an address that is not on the public internet: loopback, private (10/8, 172.16/12,
// 192.168/16, fc00::/7), shared (100.64/10), link-local (169.254/16, fe80::/10), "this network"
// (0/8, ::), and IPv4 such addresses mapped into IPv6. Text that is no address counts as
// private (never trusted).
bool IsPrivateAddress(const std::string& address);

// The libcurl connect-to entry that sends connections for host:port to `address` (same port).
std::string ConnectToEntry(const std::string& host, int port, const std::string& address);

}  // namespace rivu
