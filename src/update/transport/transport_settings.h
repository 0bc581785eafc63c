#pragma once
// How a pass's transport behaves: its time limits, its retries, how many connections and
// requests it keeps open and which certificate authorities it trusts. Plain data, part of the
// UpdateRequest; tests shorten the limits.
#include <string>

namespace rivu {

struct TransportSettings {
  // A connection that takes longer than this fails.
  long connectSeconds = 30;
  // A transfer that receives less than kStallBytesPerSecond on average for this long fails.
  long stallSeconds = 60;
  // A game file whose transfer fails on the way (no connection, connection lost, the server
  // stalled, a 5xx answer) is tried again `retries` times, after retryDelayMs, then twice and
  // four times that.
  int retries = 3;
  long retryDelayMs = 1000;
  // At most this many connections to one server at once (HTTP/1.1; over HTTP/2 the requests
  // share one connection as streams). A pass starts with fewer and learns how many the server
  // takes (server_gate.h).
  unsigned connections = 32;
  // At most this many requests in flight at once: small files fill them, while large files
  // are held to fewer (see maxBytesInFlight).
  unsigned maxRequests = 48;
  // The downloads started and not yet finished hold at most about this many bytes of the
  // plan, so that large files stream on few connections and staged bytes stay bounded.
  unsigned long long maxBytesInFlight = 64ull << 20;
  // A PEM file of certificate authorities to use instead of the system bundle file ("" none;
  // the launcher and its tools take it from the environment variable RIVU_CA_BUNDLE). The
  // system's certificate folder counts either way, and verification of the peer and its name
  // is never switched off.
  std::string caBundle;
};

}  // namespace rivu
