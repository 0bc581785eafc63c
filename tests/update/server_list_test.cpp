// Which servers a pass talks to, how their names are kept and pinned, and where redirects may
// lead.
#include <gtest/gtest.h>

#include "update/job/server_list.h"
#include "update/transport/host_addresses.h"
#include "update/transport/redirect_check.h"

namespace rivu {
namespace {

// Each case pairs an address with whether IsPrivateAddress calls it private. IPv4-mapped IPv6
// forms follow the address they carry, and text that is no address at all counts as private.
TEST(HostAddresses, PrivateLoopbackAndLinkLocalAddressesAreTold) {
  struct Case {
    const char* address;
    bool privateAddress;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.9.9.9", true},
      {"10.0.0.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"100.64.0.1", true},
      {"0.0.0.0", true},
      {"93.184.216.34", false},
      {"8.8.8.8", false},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"fd00::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"2a00:1450::1", false},
      {"not an address", true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrivateAddress(c.address), c.privateAddress) << c.address;
  // A literal address comes back from the lookup as itself, and a name under .invalid gives an
  // empty list.
  EXPECT_EQ(LookupAddresses("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(LookupAddresses("no-such-host.invalid").empty());
  // ConnectToEntry builds "host:port:address:port". An IPv6 address gets brackets, so 2001:db8::7
  // on port 443 becomes [2001:db8::7]:443.
  EXPECT_EQ(ConnectToEntry("patch.example", 8080, "192.0.2.7"),
            "patch.example:8080:192.0.2.7:8080");
  EXPECT_EQ(ConnectToEntry("patch.example", 443, "2001:db8::7"),
            "patch.example:443:[2001:db8::7]:443");
}

// The scheme is checked whatever privateAllowed says: ftp, file and gopher fail even where private
// targets are allowed, and so does a name that does not resolve.
TEST(RedirectCheck, OnlyHttpAndOnlyPublicAddressesUnlessThePatchServerIsPrivate) {
  struct Case {
    const char* target;
    bool privateAllowed;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8080/zv/live/a.zip", true, true},
      {"https://127.0.0.1/a", true, true},
      {"http://127.0.0.1:8080/a", false, false},
      {"http://localhost:8080/a", false, false},
      {"http://10.1.2.3/a", false, false},
      {"http://192.168.0.1/admin", false, false},
      {"http://169.254.169.254/latest/meta-data", false, false},
      {"http://[::1]:80/a", false, false},
      {"http://[::1]:80/a", true, true},
      {"ftp://127.0.0.1/a", true, false},
      {"file:///etc/passwd", true, false},
      {"gopher://127.0.0.1:70/a", true, false},
      {"http://no-such-host.invalid/a", true, false},
      {"not a url", true, false},
  };
  for (const Case& c : cases) {
    const RedirectCheck check = CheckRedirect(c.target, c.privateAllowed);
    EXPECT_EQ(check.allowed, c.allowed) << c.target << ": " << check.reason;
    // Every refusal carries a reason and every allowed target has an empty one, so reason.empty()
    // must equal allowed.
    EXPECT_EQ(check.reason.empty(), check.allowed) << c.target;
  }
  // The connection goes to the address that was checked.
  EXPECT_EQ(CheckRedirect("http://127.0.0.1:8080/a", true).connectTo,
            "127.0.0.1:8080:127.0.0.1:8080");
  // The name localhost is resolved during the check, so only the "localhost:443:" prefix is fixed.
  // The address after it is whatever the lookup returned.
  EXPECT_EQ(CheckRedirect("https://localhost/a", true).connectTo.rfind("localhost:443:", 0), 0u);
  // A redirect within a server the pass pinned itself keeps that server's address, whatever
  // the name resolves to elsewhere.
  const std::vector<std::string> pinned = {"patch.rivu.test:8080:192.0.2.7:8080"};
  // A pinned entry for the same host and port is reused as the connectTo, even with private
  // targets refused and the name resolving nowhere public. The next check changes only the port to
  // 8081, which the pin does not cover, and is refused.
  const RedirectCheck same = CheckRedirect("http://patch.rivu.test:8080/b", false, pinned);
  EXPECT_TRUE(same.allowed) << same.reason;
  EXPECT_EQ(same.connectTo, pinned.front());
  EXPECT_FALSE(CheckRedirect("http://patch.rivu.test:8081/b", false, pinned).allowed);
}

// ParseServer joins the base path onto a bare host, and the backslash in the file name becomes a
// slash in the Url.
TEST(ServerList, ServerSpecificationsAndTheMirrorsSetting) {
  ServerEndpoint base;
  base.path = "/zv/live";
  std::optional<ServerEndpoint> s = ParseServer("patch.example", base);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Url(u"Data\\a.zip"), "http://patch.example/zv/live/Data/a.zip");
  s = ParseServer("mirror.example:8080", base);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 8080);
  EXPECT_EQ(s->Base(), "http://mirror.example:8080/zv/live");
  s = ParseServer("[2001:db8::1]:81", base);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, "[2001:db8::1]");
  // A URL with its own path replaces the base path and loses its trailing slash, and https gives
  // port 443.
  s = ParseServer("https://cdn.example/games/t2/", base);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Base(), "https://cdn.example/games/t2");
  EXPECT_EQ(s->port, 443);
  // Rejected forms include an empty, zero or out-of-range port, an unbracketed IPv6 address, a
  // path without a scheme, a user part and an unclosed bracket.
  for (const char* bad : {"", "host:", "host:0", "host:99999", "2001:db8::1", "host/path",
                          "ftp://host/x", "user@host", "[::1"}) {
    EXPECT_FALSE(ParseServer(bad, base)) << bad;
  }
  EXPECT_EQ(SplitMirrors(u"host1;host2:8080"), (std::vector<WideString>{u"host1", u"host2:8080"}));
  // Semicolons, commas and blanks all separate mirrors, and the empty pieces between them are
  // dropped.
  EXPECT_EQ(SplitMirrors(u" ; a , b\tc;"), (std::vector<WideString>{u"a", u"b", u"c"}));
  EXPECT_TRUE(SplitMirrors(u"").empty());
}

// Each resolved address of the patch server becomes its own entry ahead of the mirrors. "not a
// server!" does not parse and is left out: two patch addresses, one mirror and one cdn make 4.
TEST(ServerList, EveryAddressOfThePatchServerThenTheMirrorsAndFailuresMoveOn) {
  UpdateRequest request;
  request.patchHost = u"patch.example:8080";
  request.mirrors = {u"mirror.example", u"not a server!", u"https://cdn.example/t2"};
  request.hostAddresses["patch.example"] = {"192.0.2.1", "192.0.2.2"};
  request.hostAddresses["mirror.example"] = {"198.51.100.1"};
  request.hostAddresses["cdn.example"] = {"203.0.113.9"};
  request.maxBytesPerSecond = 5000;
  const ServerList servers(request);
  ASSERT_EQ(servers.Size(), 4u);
  EXPECT_EQ(servers.At(0).address, "192.0.2.1");
  EXPECT_EQ(servers.At(1).address, "192.0.2.2");
  EXPECT_EQ(servers.At(2).Url(u"update.crc.zip"), "http://mirror.example/zv/live/update.crc.zip");
  EXPECT_EQ(servers.At(3).Url(u"update.crc.zip"), "https://cdn.example/t2/update.crc.zip");
  EXPECT_FALSE(servers.RouteTo(0).privateTargetsAllowed);  // the patch server is public
  const DownloadRoute route = servers.RouteTo(1);
  EXPECT_EQ(route.connectTo, std::vector<std::string>{"patch.example:8080:192.0.2.2:8080"});
  ASSERT_NE(route.rate, nullptr);
  // Every route holds the same RateLimiter, so the 5000 bytes per second cap is for the whole
  // pass, not for each server.
  EXPECT_EQ(route.rate, servers.RouteTo(3).rate);  // one cap for every server
  EXPECT_EQ(route.rate->BytesPerSecond(), 5000u);
  EXPECT_FALSE(route.privateTargetsAllowed);

  EXPECT_EQ(servers.Preferred(), 0u);
  // Failed moves Preferred on only for the server that is preferred now. Failing 1, 2 and 3 in
  // turn wraps back to 0.
  servers.Failed(2);  // not the preferred one: nothing changes
  EXPECT_EQ(servers.Preferred(), 0u);
  servers.Failed(0);
  EXPECT_EQ(servers.Preferred(), 1u);
  servers.Failed(1);
  servers.Failed(2);
  servers.Failed(3);
  EXPECT_EQ(servers.Preferred(), 0u);  // round again

  UpdateRequest local;
  local.patchHost = u"127.0.0.1:8080";
  // A loopback patch host lets redirects reach private targets, while a request with no patch host
  // gives an empty list.
  EXPECT_TRUE(ServerList(local).RouteTo(0).privateTargetsAllowed);
  UpdateRequest none;
  EXPECT_TRUE(ServerList(none).Empty());
}

}  // namespace
}  // namespace rivu
