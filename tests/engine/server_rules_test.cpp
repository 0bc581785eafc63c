// Whole passes against the servers publishers really run: nginx limiting the connections or
// the request rate of one address, compressing unasked, redirecting to a failure, a proxy
// that asks for a password; and a pass killed after a download completed but before its file
// was in place, whose download the next pass uses instead of fetching it again (counted in
// nginx's log, with a mirror that must not be asked either).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

class ServerRulesTest : public EngineTest {
 protected:
  // `count` packed files "Data\fNNN.bin" of `size` bytes that compress only a little.
  static std::map<std::string, PublishedFile> Files(int count, size_t size) {
    std::map<std::string, PublishedFile> files;
    for (int i = 0; i < count; ++i)
      files["Data\\f" + std::to_string(100 + i) + ".bin"] = {RandomBytes(size, i + 1), 1, 1};
    return files;
  }

  static size_t CountStatus(const NginxServer& nginx, int status) {
    size_t n = 0;
    for (const auto& r : nginx.Requests()) n += r.status == status;
    return n;
  }
};

// A server that takes four connections of one address, or twenty requests a second, turns the
// rest away with 503 or 429 (with Retry-After): the pass sends fewer at once and every file
// arrives, with the default settings.
TEST_F(ServerRulesTest, AServerThatLimitsConnectionsOrRequestsServesTheWholePass) {
  struct Case {
    const char* name;
    const char* http;
    const char* location;
    int status;
  } cases[] = {
      {"limit_conn 4, 503", "limit_conn_zone $binary_remote_addr zone=peraddr:1m;",
       // Each answer lasts a second or two: nginx sends the first second's worth at once.
       "location /zv/live/Data/ { limit_conn peraddr 4; limit_conn_status 503; "
       "limit_rate 5k; }",
       503},
      {"limit_req, 429 with Retry-After",
       "limit_req_zone $binary_remote_addr zone=rate:1m rate=20r/s;",
       "location /zv/live/Data/ { limit_req zone=rate burst=4 nodelay; limit_req_status 429; "
       "add_header Retry-After 1 always; }",
       429},
  };
  const auto files = Files(40, 12000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_.path());
    PatchServer server(c.location, c.http);
    server.Publish(files);
    PatchHost = Widen(server.nginx().host());
    ASSERT_EQ(RunPass(), "");
    ExpectInstalled(files);
    EXPECT_GT(CountStatus(server.nginx(), c.status), 0u) << "the server never turned one away";
  }
}

// A pass killed right before a downloaded file goes in place, plain or packed: the next pass
// puts that download in place without asking any server for it again, the mirror included.
TEST_F(ServerRulesTest, ADownloadKilledBeforeItsFileWasInPlaceIsNotFetchedAgain) {
  for (const int32_t packed : {1, 0}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    fs::remove_all(install_.path());
    const std::map<std::string, PublishedFile> files = {
        {"Data\\big.pak", {RandomBytes(700000, 7), 1, packed}},
        {"Data\\small.bin", {"small", 1, 1}},
    };
    server_.Publish(files);
    PatchServer mirror;
    mirror.Publish(files);
    const std::string hook = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" RIVU_CALL_HOOK_LIB
                             "' RIVU_HOOK_CALL=renameat RIVU_HOOK_NAME=big.pak "
                             "RIVU_HOOK_RUN='kill -KILL $PPID' ";
    std::string command;
    for (const std::string& word : AsPlayer({RIVU_UPDATE_EXE, "--full-check", install_.str()})) {
      command += "'" + word + "' ";
      if (word == "env") command += hook;
    }
    const ToolResult killed = RunShellCommand(command + "2>&1");
    ASSERT_NE(killed.exitCode, 0) << killed.output;
    ASSERT_FALSE(fs::exists(Installed("Data/big.pak")));
    ASSERT_EQ(Count(server_.nginx(), "/zv/live/Data/big.pak" + std::string(packed ? ".zip" : "")),
              1u);

    server_.nginx().ClearRequests();
    Settings->WriteString(u"mirrors", Widen(mirror.nginx().host()));
    ASSERT_EQ(RunPass(true), "");
    Settings->WriteString(u"mirrors", u"");
    ExpectInstalled(files);
    EXPECT_EQ(Count(server_.nginx(), "/zv/live/Data/big.pak" + std::string(packed ? ".zip" : "")),
              0u);
    EXPECT_TRUE(mirror.nginx().Requests().empty());
    for (const auto& e : fs::recursive_directory_iterator(install_.path()))
      EXPECT_EQ(e.path().filename().string().find(".rivu-tmp-"), std::string::npos) << e.path();
  }
}

// A server that sends every file gzip-compressed although nothing asked for it: the pass
// decodes the answers and checks the files' own bytes.
TEST_F(ServerRulesTest, AServerThatCompressesUnaskedServesTheWholePass) {
  PatchServer server("gzip_static always;\n");
  const std::map<std::string, PublishedFile> files = {
      {"Data\\a.bin", {MakeArchiveLike(400000, 3).bytes, 1, 1}},
      {"Data\\b.txt", {std::string(50000, 'b'), 1, 0}},
  };
  server.Publish(files);
  // Every file of the tree beside its gzip copy, which nginx then sends for it.
  ASSERT_EQ(
      RunShellCommand("gzip -k -r '" + (server.nginx().root() / "zv").string() + "'").exitCode, 0);
  PatchHost = Widen(server.nginx().host());
  ASSERT_EQ(RunPass(), "");
  ExpectInstalled(files);
}

// What failed is said as it is: after a redirect the address it led to, with "/" in the
// paths; a proxy's refusal as the proxy's.
TEST_F(ServerRulesTest, FailuresNameTheRedirectTargetAndTheProxy) {
  PatchServer server("location = /zv/live/Data/a.bin.zip { return 302 /elsewhere/a.bin.zip; }\n");
  server.Publish({{"Data\\a.bin", {"a", 1, 1}}});
  PatchHost = Widen(server.nginx().host());
  const std::string reason = RunPass();
  EXPECT_NE(reason.find("\"Data/a.bin.zip\""), std::string::npos) << reason;
  EXPECT_NE(reason.find(server.nginx().base_url() + "/elsewhere/a.bin.zip"), std::string::npos)
      << reason;
  EXPECT_EQ(outcome_.kind, FailureKind::kNotOnServer);

  NginxServer proxy("location / { return 407; }\n");
  const ScopedEnv env("http_proxy", "http://" + proxy.host());
  const std::string refused = RunPass();
  EXPECT_EQ(outcome_.kind, FailureKind::kProxy) << refused;
  EXPECT_NE(refused.find("the proxy http://" + proxy.host()), std::string::npos) << refused;
}

}  // namespace
}  // namespace rivu::test
