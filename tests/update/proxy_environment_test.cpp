// Which requests go through a proxy from the environment, as libcurl decides it: the scheme's
// variable, all_proxy as the fallback, and the no_proxy exemptions.
#include "update/transport/proxy_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "update/transport/redirect_check.h"

namespace rivu {
namespace {

TEST(ProxyEnvironment, TheSchemesVariableAndTheExemptions) {
  struct Case {
    std::optional<std::string> httpProxy, httpsProxy, allProxy, noProxy;
    const char* url;
    bool proxied;
  };
  const std::string p = "http://proxy.example:3128";
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "http://patch.example/zv", false},
      {p, std::nullopt, std::nullopt, std::nullopt, "http://patch.example:8080/zv", true},
      {p, std::nullopt, std::nullopt, std::nullopt, "https://patch.example/zv", false},
      {std::nullopt, p, std::nullopt, std::nullopt, "https://patch.example/zv", true},
      {std::nullopt, std::nullopt, p, std::nullopt, "https://patch.example/zv", true},
      {"", std::nullopt, std::nullopt, std::nullopt, "http://patch.example/zv", false},
      {p, std::nullopt, std::nullopt, "*", "http://patch.example/zv", false},
      {p, std::nullopt, std::nullopt, "localhost, example", "http://patch.example/zv", false},
      {p, std::nullopt, std::nullopt, "localhost, .Example", "http://patch.EXAMPLE/zv", false},
      {p, std::nullopt, std::nullopt, "patch.example", "http://patch.example:81/zv", false},
      {p, std::nullopt, std::nullopt, "atch.example", "http://patch.example/zv", true},
      {p, std::nullopt, std::nullopt, "127.0.0.1", "http://127.0.0.1:8080/zv", false},
      {p, std::nullopt, std::nullopt, "[::1]", "http://[::1]:8080/zv", false},
      {p, std::nullopt, std::nullopt, std::nullopt, "not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " no_proxy=" + c.noProxy.value_or("(unset)"));
    test::ScopedEnv http("http_proxy", c.httpProxy), https("https_proxy", c.httpsProxy),
        httpsUpper("HTTPS_PROXY", std::nullopt), all("all_proxy", c.allProxy),
        allUpper("ALL_PROXY", std::nullopt), no("no_proxy", c.noProxy),
        noUpper("NO_PROXY", std::nullopt);
    EXPECT_EQ(ProxyFromEnvironment(c.url), c.proxied);
  }
}

// no_proxy as libcurl documents it: commas and blanks between entries, names matching the host
// or a domain above it, outer dots ignored, addresses and CIDR ranges matching addresses only.
TEST(ProxyEnvironment, NoProxyEntriesFollowLibcurlsRules) {
  struct Case {
    const char* list;
    const char* host;
    bool exempt;
  } cases[] = {
      {"*", "patch.example", true},
      {"", "patch.example", false},
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", true},
      {"example.com", "www.myexample.com", false},
      {"ample.com", "ample.com.org", false},
      {".example.com", "www.example.com", true},
      {"example.com.", "www.Example.COM", true},
      {"example.com", "www.example.com.", true},
      {"localhost, patch.example", "patch.example", true},
      {"localhost patch.example", "patch.example", true},
      {"localhost\tpatch.example", "patch.example", true},
      {" localhost ,, patch.example ,", "patch.example", true},
      {"localhost,,other.example", "patch.example", false},
      {"192.168.0.0/16", "192.168.4.5", true},
      {"192.168.0.0/16", "192.169.4.5", false},
      {"10.0.0.0/8", "10.255.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.0/33", "127.0.0.1", false},
      {"10.0.0.0/8", "ten.example", false},
      {"ten.example", "10.0.0.1", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"0:0::1", "[::1]", true},
      {"2001:db8::/32", "[2001:db8:1::7]", true},
      {"2001:db8::/32", "[2001:db9::7]", false},
      {"2001:db8::/33", "[2001:db8:8000::1]", false},
      {"127.0.0.1", "[::1]", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NoProxyExempts(c.list, c.host), c.exempt) << "\"" << c.list << "\" " << c.host;
}

// Behind a proxy a redirect's target is the proxy's to resolve: a name that does not resolve
// here is followed, and nothing pins its address.
TEST(ProxyEnvironment, ARedirectThroughAProxyIsNotResolvedHere) {
  test::ScopedEnv http("http_proxy", "http://proxy.example:3128"),
      https("https_proxy", std::nullopt), httpsUpper("HTTPS_PROXY", std::nullopt),
      all("all_proxy", std::nullopt), allUpper("ALL_PROXY", std::nullopt),
      no("no_proxy", "localhost"), noUpper("NO_PROXY", std::nullopt);
  const RedirectCheck proxied = CheckRedirect("http://cdn.rivu.invalid:8080/a", false);
  EXPECT_TRUE(proxied.allowed) << proxied.reason;
  EXPECT_TRUE(proxied.connectTo.empty());
  EXPECT_EQ(ProxyFor("http://cdn.rivu.invalid:8080/a"), "http://proxy.example:3128");
  // Exempted or not through the proxy's scheme: checked and pinned here as before.
  EXPECT_EQ(CheckRedirect("http://localhost:8080/a", true).connectTo.rfind("localhost:8080:", 0),
            0u);
  EXPECT_FALSE(CheckRedirect("https://cdn.rivu.invalid/a", true).allowed);
  EXPECT_FALSE(CheckRedirect("ftp://cdn.rivu.invalid/a", true).allowed);
}

}  // namespace
}  // namespace rivu
