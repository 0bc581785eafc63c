#pragma once
// An edge cache of a CDN, for the tests: a real nginx on 127.0.0.1 in front of an origin server
// (another nginx), keeping every 200 answer for 10 minutes under its path alone (the query
// string is no part of the key), whatever the origin says of caching and whatever the client
// asks (its Cache-Control: no-cache is ignored), as CDN edges do by default. Its cache folder
// can be read, so that a test forgets single entries as a CDN's purge (invalidation) does.
#include <string>
#include <vector>

#include "support/nginx_server.h"

namespace rivu::test {

class EdgeCache {
 public:
  explicit EdgeCache(const NginxServer& origin);

  NginxServer& nginx() { return nginx_; }
  std::string base_url() const { return nginx_.base_url(); }
  std::string host() const { return nginx_.host(); }

  // Forgets what the edge keeps for the path `uri` ("/zv/live/update.sig"), as a CDN's
  // invalidation does. True when it kept something for it.
  bool Purge(const std::string& uri) const;
  // The paths the edge keeps answers for, in no order.
  std::vector<std::string> Kept() const;

 private:
  NginxServer nginx_;
};

}  // namespace rivu::test
