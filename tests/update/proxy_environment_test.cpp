// Which requests go through a proxy from the environment, as libcurl decides it: the scheme's
// variable, all_proxy as the fallback, and the no_proxy exemptions.
#include "update/proxy_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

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

}  // namespace
}  // namespace rivu
